#ifndef TESTS_SUPPORT_CHILDPROCESS_H
#define TESTS_SUPPORT_CHILDPROCESS_H

// Real processes for the bus tests: a program started with its arguments
// and environment, its output in a file, stopped by the signal a test
// chooses (SIGTERM to end it, SIGKILL to crash it); nats-server processes
// on free loopback ports with their store in a temporary folder; a temporary
// folder removed at the end.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// A port nobody listens on now (the kernel's choice of a free one).
inline int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

inline bool PortAccepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/quorl-bus-XXXXXX";
        const char* made = mkdtemp(pattern);
        m_Path = made ? made : "";
    }
    ~TempDir() {
        if (!m_Path.empty()) (void)!system(("rm -rf '" + m_Path + "'").c_str());
    }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Stop(SIGKILL); }

    // Starts program with args; standard output and error go to outputFile.
    // env: extra NAME=value entries.
    bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& outputFile,
               const std::vector<std::string>& env = {}) {
        m_Output = outputFile;
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        m_Pid = fork();
        if (m_Pid < 0) return false;
        if (m_Pid == 0) {
            const int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
                close(fd);
            }
            for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(program.c_str(), argv.data());
            _exit(127);
        }
        return true;
    }

    // Sends the signal and reaps the process; its exit status (or 128 + the
    // signal that ended it), -1 when none was running.
    int Stop(int sig, std::chrono::milliseconds patience = std::chrono::milliseconds(15000)) {
        if (m_Pid <= 0) return -1;
        kill(m_Pid, sig);
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + patience;
        while (waitpid(m_Pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(m_Pid, SIGKILL);
                waitpid(m_Pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Waits for the process to end on its own; its status as Stop gives it,
    // or -1 when it still runs after the patience (it is left running).
    int Wait(std::chrono::milliseconds patience) {
        if (m_Pid <= 0) return -1;
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + patience;
        pid_t ended;
        while ((ended = waitpid(m_Pid, &status, WNOHANG)) == 0) {
            if (std::chrono::steady_clock::now() > until) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_Pid = -1;
        if (ended < 0) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Sends a signal and leaves the process be (SIGSTOP, SIGCONT).
    void Signal(int sig) {
        if (m_Pid > 0) kill(m_Pid, sig);
    }

    bool Running() {
        if (m_Pid <= 0) return false;
        int status = 0;
        if (waitpid(m_Pid, &status, WNOHANG) == 0) return true;
        m_Pid = -1;
        return false;
    }

    std::string Output() const {
        std::ifstream in(m_Output);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    pid_t Pid() const { return m_Pid; }

private:
    pid_t m_Pid = -1;
    std::string m_Output;
};

// One nats-server with JetStream on a free loopback port, its store in a
// folder of its own; optionally a member of a cluster.
class NatsServer {
public:
    NatsServer(const std::string& folder, const std::string& name) : m_Folder(folder + "/" + name), m_Name(name) {
        (void)!system(("mkdir -p '" + m_Folder + "'").c_str());
        m_nPort = FreePort();
    }

    // routes: the cluster ports of the other members; clusterPort 0: alone.
    void SetCluster(int clusterPort, const std::vector<int>& routes) {
        m_nClusterPort = clusterPort;
        m_Routes = routes;
    }

    // The client port was free when chosen; when another process has taken
    // it since, the server starts again on another one.
    bool Start() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::vector<std::string> args{"-js", "-a", "127.0.0.1", "-p", std::to_string(m_nPort), "-sd", m_Folder + "/store",
                                          "-n", m_Name};
            if (m_nClusterPort) {
                std::string routes;
                for (int r : m_Routes) routes += (routes.empty() ? "" : ",") + std::string("nats-route://127.0.0.1:") + std::to_string(r);
                args.insert(args.end(), {"--cluster_name", "quorl", "--cluster", "nats://127.0.0.1:" + std::to_string(m_nClusterPort),
                                         "--routes", routes});
            }
            if (!m_Process.Start(Program(), args, m_Folder + "/server.log")) return false;
            for (int i = 0; i < 500; ++i) {
                if (!m_Process.Running()) break;
                if (PortAccepts(m_nPort)) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (m_Process.Running() || Log().find("address already in use") == std::string::npos) return false;
            m_nPort = FreePort();
        }
        return false;
    }
    int Stop(int sig = SIGTERM) { return m_Process.Stop(sig); }

    std::string Url() const { return "nats://127.0.0.1:" + std::to_string(m_nPort); }
    int Port() const { return m_nPort; }
    const std::string& Name() const { return m_Name; }
    std::string Log() const { return m_Process.Output(); }

    // nats-server from the PATH or from where Debian puts it.
    static std::string Program() {
        for (const char* p : {"/usr/sbin/nats-server", "/usr/bin/nats-server"})
            if (access(p, X_OK) == 0) return p;
        return "nats-server";
    }

private:
    std::string m_Folder, m_Name;
    int m_nPort = 0, m_nClusterPort = 0;
    std::vector<int> m_Routes;
    ChildProcess m_Process;
};

}  // namespace testing_support

#endif
