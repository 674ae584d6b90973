// Logs in to a trading front, buys one lot at the market and waits for the
// fill. Exit status 0 when the order filled, 1 otherwise.
// Usage: consumer tcp://HOST:PORT

#include <mirelquorl/QuorlVextMdApi.h>
#include <mirelquorl/QuorlVextTraderApi.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

using namespace zub_mirel;

// The callbacks run while main sleeps in Wait, and the three flags, guarded by m_Mutex, are all
// that passes between them. A flag goes from false to true and is not reset, so each stands for
// one event in the life of the object.
class Spi : public CQuorlVextTraderSpi {
public:
    void OnLinkUp() override { Set(m_bUp); }
    void OnReplyUserLogin(CQuorlVextRspUserLoginField*, CQuorlVextRspInfoField* info, int, bool) override {
        if (info && info->RspNo == 0) Set(m_bLoggedIn);
    }
    void OnPushOrder(CQuorlVextOrderField* order) override {
        if (order && order->OrderStatus == QUORL_OST_AllTraded) Set(m_bFilled);
    }
    bool Wait(bool& flag) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // The predicate is checked under the lock before sleeping, so a callback that came before
        // Wait is not missed. After 20 seconds the flag's current value is returned.
        return m_Changed.wait_for(lock, std::chrono::seconds(20), [&] { return flag; });
    }
    bool m_bUp = false, m_bLoggedIn = false, m_bFilled = false;

private:
    void Set(bool& flag) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        flag = true;
        m_Changed.notify_all();
    }
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
};

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: consumer tcp://HOST:PORT\n");
        return 2;
    }
    printf("library %s (headers %s)\n", CQuorlVextTraderApi::GetApiVersion(), QUORL_API_VERSION_TEXT);
    Spi spi;
    CQuorlVextTraderApi* api = CQuorlVextTraderApi::CreateVextTraderApi("");
    // Registered before Init, so the first OnLinkUp finds its receiver; spi must stay alive until
    // Release.
    api->RegisterSpi(&spi);
    api->RegisterFront(argv[1]);
    api->SubscribePrivateTopic(QUORL_TERT_QUICK);
    api->SubscribePublicTopic(QUORL_TERT_QUICK);
    api->Init();
    bool ok = spi.Wait(spi.m_bUp);
    CQuorlVextReqUserLoginField login = {};
    strcpy(login.UserID, "000101");
    strcpy(login.InvestorPassword, "111111");
    // The && skips the send and the wait once a step has failed, so a dead front costs one
    // 20-second wait, not three, and Release still runs.
    ok = ok && api->ReqUserLogin(&login, 1) == 0 && spi.Wait(spi.m_bLoggedIn);
    CQuorlVextInputOrderField order = {};
    strcpy(order.InstrumentID, "cu2601");
    strcpy(order.ExchangeID, "SHFE");
    order.Direction = QUORL_D_Buy;
    order.OCFlag = QUORL_OF_Open;
    order.PriceType = QUORL_OPT_AnyPrice;
    order.Qty = 1;
    ok = ok && api->ReqOrderInsert(&order, 2) == 0 && spi.Wait(spi.m_bFilled);
    api->Release();
    printf(ok ? "filled\n" : "no fill\n");
    return ok ? 0 : 1;
}
