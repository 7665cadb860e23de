// The network tags as an engine module: CVelmoraHttp serves `httpget` and
// `httppost`, one request at a time. The tag holds the executor with the
// network wait; the request moves on once a frame, so the window keeps
// drawing, and when it ends the status and body (or an error text) go into
// the variables the tag names and the tag runs as a handler. A non-zero
// s.http.cancel drops the request and ends the wait.
//
// The same one-at-a-time client serves `unison`, the exchange of a save file
// with a server, as a chain of requests under the same wait.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/script_block.h"
#include "net/http_socket.h"
#include "script/engine_module.h"

namespace velmora {

class CTagCall;
class CVelmora;

class CVelmoraHttp : public IEngineModule {
public:
    // The error texts of the three failures.
    static constexpr const char* kSendFailed = "ドメインが見つからないか、不正なURLです";
    static constexpr const char* kConnectFailed = "サーバとの通信に失敗しました";
    static constexpr const char* kReceiveFailed = "サーバからの受信に失敗しました";

    // Looks once whether the machine is IPv6-only (NAT64 mode).
    explicit CVelmoraHttp(CVelmora& engine);
    ~CVelmoraHttp() override;

    CModuleDescriptor Describe() override;
    // A request in progress goes without a word.
    void Reset(bool reload) override;
    // A request that the executor stopped waiting for (a window button)
    // still runs to its end.
    bool Update(uint32_t frameTime) override;
    bool OwnsWait(int reason) const override;
    void UpdateWait(int reason) override;

    // What a finished exchange hands its owner.
    using CDone = std::function<void(const CHttpSocket& socket)>;
    // Starts an exchange; done runs once, when it ends (not when it is
    // dropped). True, touching nothing, when one is in progress.
    bool Start(SHttpRequest request, CDone done);
    bool Busy() const { return m_socket != nullptr; }
    // Moves the exchange on; true when there is none.
    bool Poll();
    // The request settings of system.ini (timeouts and body cap) on top of
    // a request's defaults.
    void ApplySettings(SHttpRequest& request) const;
    bool Nat64() const { return m_nat64; }

private:
    struct STags;
    // Starts serving an httpget or httppost tag; true when a request is in
    // progress.
    bool Request(const CTagCall& call);
    // Stores a result and runs the served tag as a handler.
    void Finish(int code, const std::string& text, int location, int errorCode);
    void FinishFrom(const CHttpSocket& socket, bool toFile);
    // Ends the network wait when the executor is still in it.
    void EndWait();
    void Drop();

    CVelmora& m_engine;
    const bool m_nat64;
    // Made with the first request; keeps connections alive between requests.
    std::shared_ptr<CHttpConnections> m_connections;
    std::shared_ptr<CHttpSocket> m_socket;
    CDone m_done;
    // The tag being served, as the handler it runs as at the end.
    CScriptBlock m_tag;
};

}  // namespace velmora
