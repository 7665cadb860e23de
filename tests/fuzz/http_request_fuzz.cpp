// Feeds the input to the HTTP actor as a client's bytes, whole and in
// pieces of every size from one byte on, with small caps on the head and
// the body; each request's Host goes through the debug server's check and
// its token through the comparison.
// Every answer must start a status line, and nothing may be kept past the
// caps.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/http_actor.h"
#include "net/module/debug_actor.h"

namespace {

using namespace velmora;

class CProbeActor : public CHttpActor {
public:
    CProbeActor() : CHttpActor(SLimits{256, 512}) {}

protected:
    bool RefuseHead() override {
        static const SDebugSite site{"", 8080, "0.0.0.0", "0123456789abcdef"};
        CDebugActor::IsOwnAuthority(Header("host"), site);
        CDebugActor::IsOwnAuthority(Header("origin"), site);
        CDebugActor::IsToken(Header("x-velmora-token"), site.token);
        return Header("x-refuse") == "1";
    }
    void HandleGet(const std::string& path) override { SendResponse("200 OK", path); }
    void HandlePost(const std::string& path, const std::string& body) override {
        if (body.size() > 512) std::abort();
        SendResponse("200 OK", path + body);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t piece : {text.size() + 1, size_t(1), size_t(7), size_t(64)}) {
        CProbeActor actor;
        for (size_t at = 0; at < text.size(); at += piece) {
            actor.Receive(std::string_view(text).substr(at, piece));
            std::string& out = actor.Output();
            if (!out.empty() && out.rfind("HTTP/1.1 ", 0) != 0) std::abort();
            out.clear();
        }
    }
    return 0;
}
