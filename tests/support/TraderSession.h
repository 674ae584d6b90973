#ifndef TESTS_SUPPORT_TRADERSESSION_H
#define TESTS_SUPPORT_TRADERSESSION_H

// A trading API object connected to a scripted back end on 127.0.0.1: the
// test answers each request the back end receives, by service number.

#include <functional>
#include <map>
#include <string>

#include "support/DraqTestServer.h"
#include "support/RecordingTraderSpi.h"
#include "support/WireBuilder.h"
#include "mirelquorl/QuorlVextTraderApi.h"

namespace testing_support {

class TraderSession {
    // Declared before the server, so that they outlive its thread.
    std::mutex m_Mutex;
    std::map<unsigned short, std::function<std::vector<Wire>(const ReceivedFrame&)>> m_Answers;

public:
    using Reply = std::function<std::vector<Wire>(const ReceivedFrame&)>;

    TraderSession() {
        server.OnFrame([this](const ReceivedFrame& frame) {
            Reply answer;
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                auto it = m_Answers.find(frame.serviceNo);
                if (it != m_Answers.end()) answer = it->second;
            }
            if (answer)
                for (const Wire& w : answer(frame)) server.Send(frame.connection, w.Framed());
        });
        api = zub_mirel::CQuorlVextTraderApi::CreateVextTraderApi("");
        api->RegisterSpi(&spi);
        std::string front = server.Front();
        api->RegisterFront(&front[0]);
    }
    ~TraderSession() { api->Release(); }

    // Connects and waits for OnLinkUp.
    bool Start() {
        api->Init();
        return spi.WaitCount(0, 1);
    }
    void Answer(unsigned short serviceNo, Reply answer) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Answers[serviceNo] = std::move(answer);
    }
    // The request frames received with this service number.
    std::vector<ReceivedFrame> Received(unsigned short serviceNo) {
        std::vector<ReceivedFrame> out;
        for (const ReceivedFrame& f : server.Frames())
            if (f.serviceNo == serviceNo) out.push_back(f);
        return out;
    }
    bool WaitReceived(unsigned short serviceNo, std::size_t count) {
        return server.WaitFor([&] { return Received(serviceNo).size() >= count; }, std::chrono::milliseconds(5000));
    }
    // Pushes a package to the library.
    void Push(const Wire& package) { server.SendToLatest(package.Framed()); }

    DraqTestServer server;
    RecordingTraderSpi spi;
    zub_mirel::CQuorlVextTraderApi* api;
};

// Decodes the record under tag from a received request.
template <class Fields>
typename Fields::Record Decode(const ReceivedFrame& frame, unsigned short tag) {
    CAPIPackage package;
    package.Init(frame.package.data(), static_cast<unsigned>(frame.package.size()));
    Fields fields;
    package.GetFields(&fields, tag);
    return *fields.GetRecord();
}

// A record copied out of a recorded call.
template <class T>
T As(const TraderCall& call) {
    T value;
    memset(&value, 0, sizeof value);
    memcpy(&value, call.record.data(), std::min(sizeof value, call.record.size()));
    return value;
}

}  // namespace testing_support

#endif
