// One HTTP exchange over libcurl's multi interface: CHttpSocket sends a GET
// or a POST and takes the response in, a step each time it is polled, never
// waiting on the network. CHttpConnections holds the multi handle, and with
// it the kept-alive connections that the next exchange with the same server
// reuses.
//
// What curl does not decide for us is done here: redirects (301, 302, 303
// and 307, for requests without a body, only to http and https, at most
// kMaxRedirects of them), the cap on the response body, the timeout on a
// server that goes quiet, the deadline of the whole exchange (a server that
// keeps sending a byte now and then, or interim answers without end, would
// otherwise hold it for ever), the framing checks curl leaves out (one
// Content-Length), and the output file, which is written beside its place
// and renamed over it only when the whole body arrived.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "files/native_file.h"

namespace velmora {

struct SHttpRequest {
    // The request as a script describes it. url must have passed CUrl's
    // checks; headers are the extra request headers, sent after our own.
    std::string url;
    std::map<std::string, std::string> headers;
    bool post = false;
    std::string body;
    // Where the body goes (a system path); empty keeps it in memory.
    std::string outputPath;
    // A longer body is an error (HTTP_MAX_BODY in system.ini).
    int64_t maxBody = 64 * 1024 * 1024;
    // The longest time without a byte moving, and for a connection to be
    // made, in milliseconds (HTTP_TIMEOUT in system.ini).
    uint32_t timeoutMs = 30000;
    // The longest the whole exchange may take, redirects included, in
    // milliseconds (HTTP_TOTAL_TIMEOUT in system.ini).
    uint32_t totalTimeoutMs = 120000;
    // Reach global IPv4 literals through the NAT64 prefix.
    bool nat64 = false;
};

class CHttpConnections {
public:
    CHttpConnections();
    ~CHttpConnections();
    CHttpConnections(const CHttpConnections&) = delete;
    CHttpConnections& operator=(const CHttpConnections&) = delete;

    void* Multi() const { return m_multi; }
    // Moves every transfer on as far as it can go without waiting.
    void Perform();
    // The result code of a transfer that finished, handed out once; false
    // while it runs.
    bool TakeResult(void* easy, int& code);
    void Forget(void* easy) { m_done.erase(easy); }

private:
    void* m_multi = nullptr;
    std::map<void*, int> m_done;
};

class CHttpSocket {
public:
    static constexpr const char* kUserAgent = "CHttpSocket/1.0 (Windows) Velmora Framework";
    static constexpr int kMaxRedirects = 10;
    // How long an idle kept-alive connection may be reused, in seconds.
    static constexpr long kIdleSeconds = 30;

    enum EState { RUNNING, DONE, FAILED };
    // The script's error codes.
    enum EFailure { FAIL_NONE = 0, FAIL_SEND = -1, FAIL_CONNECT = -2, FAIL_RECEIVE = -3 };
    // Where it failed: the first number in a script's error text.
    enum ELocation {
        LOC_NONE = 0,
        LOC_URL = 1,        // not a URL, or not http/https
        LOC_SETUP = 2,      // curl could not take the request
        LOC_RESOLVE = 3,    // the host name was not found
        LOC_CONNECT = 4,    // no connection (refused, unreachable, TLS, certificate)
        LOC_SEND = 5,       // the request could not be sent
        LOC_RECEIVE = 6,    // the response broke off or made no sense
        LOC_TIMEOUT = 7,    // nothing moved for the timeout, or the whole exchange took too long
        LOC_TOO_LARGE = 8,  // the body passed the cap
        LOC_REDIRECT = 9,   // a redirect to another scheme, or too many
        LOC_FILE = 10,      // the output file could not be written
    };

    CHttpSocket(std::shared_ptr<CHttpConnections> connections, SHttpRequest request);
    ~CHttpSocket();
    CHttpSocket(const CHttpSocket&) = delete;
    CHttpSocket& operator=(const CHttpSocket&) = delete;

    // Starts the exchange; FAILED at once when curl cannot take it.
    EState Start();
    // Moves it on; call once a frame until it is no longer RUNNING.
    EState Poll();
    EState State() const { return m_state; }

    int Status() const { return m_status; }
    // The body when it is kept in memory.
    const std::string& Body() const { return m_body; }
    // The bytes of the body (the file's size when it went to a file).
    int64_t BodySize() const { return m_received; }
    EFailure Failure() const { return m_failure; }
    ELocation Location() const { return m_location; }
    // curl's result code for the failure (0 when it was not curl's).
    int Code() const { return m_code; }
    // Redirects followed so far.
    int Redirects() const { return m_redirects; }

private:
    bool Begin(const std::string& url);
    void Release();
    void Fail(EFailure failure, ELocation location, int code);
    void Complete(int code);
    bool RequestSent() const;
    // Opens the output file (under a temporary name); true on failure.
    bool OpenFile();
    void Touch() { m_lastActivity = std::chrono::steady_clock::now(); }

    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    static int OnProgress(void* self, int64_t downloadTotal, int64_t downloaded, int64_t uploadTotal,
                          int64_t uploaded);

    std::shared_ptr<CHttpConnections> m_connections;
    SHttpRequest m_request;
    void* m_easy = nullptr;
    void* m_headerList = nullptr;
    void* m_connectTo = nullptr;
    EState m_state = RUNNING;
    int m_status = 0;
    std::string m_body;
    int64_t m_received = 0;
    EFailure m_failure = FAIL_NONE;
    ELocation m_location = LOC_NONE;
    int m_code = 0;
    int m_redirects = 0;
    // The response in hand carries a location we follow: its body is dropped.
    bool m_hasLocation = false;
    // The response in hand's Content-Length, -1 while it has none.
    int64_t m_contentLength = -1;
    bool m_following = false;
    // Set by the callbacks when they stopped the transfer.
    ELocation m_stopped = LOC_NONE;
    int64_t m_uploaded = 0;
    std::chrono::steady_clock::time_point m_lastActivity;
    std::chrono::steady_clock::time_point m_deadline;
    // The output file while the body comes in.
    std::unique_ptr<CReplacingFile> m_file;
};

}  // namespace velmora
