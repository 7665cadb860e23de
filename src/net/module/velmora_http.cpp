/*
 * Serves the network tags through one HTTP client held by the module. Request turns an httpget or
 * httppost tag into an SHttpRequest and hands it to Start with a callback. Poll moves the socket
 * on, from UpdateWait while the executor is in the network wait and from Update otherwise, and
 * when the exchange ends calls the callback. For these tags that is FinishFrom, then Finish, which
 * sets the named variables and runs the tag as a handler; unison chains its own callbacks through
 * the same Start. Drop discards the socket, the callback and the tag without running any of them.
 */
#include "net/module/velmora_http.h"

#include <ctime>
#include <filesystem>

#include "core/charset.h"
#include "core/native_path.h"
#include "files/file_name.h"
#include "files/velmora_pack_file.h"
#include "net/curl_library.h"
#include "net/http_url.h"
#include "net/mime_multi_part.h"
#include "net/module/unison.h"
#include "script/handler_attributes.h"
#include "script/tag_call.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"

namespace velmora {

namespace {

// A script sets this non-zero to cancel; each tag resets it to 0 first, so a cancel left over from
// an earlier request does not drop the new one.
const char kCancelVariable[] = "s.http.cancel";

// A header a script may add: a name without separators or spaces, a value on
// one line, so that nothing a variable holds can start a header or request
// of its own.
bool IsHeaderName(const std::string& name) {
    // E.g. "X-Token" passes; "X Token", "Host:" or a name holding any byte of 0x7F or above fails.
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c <= ' ' || c == ':' || c >= 0x7F) return false;
    return true;
}

bool IsHeaderValue(const std::string& value) {
    // Only CR, LF and NUL are refused; other control bytes such as tab pass.
    return value.find_first_of("\r\n") == std::string::npos && value.find('\0') == std::string::npos;
}

// The file's name without its folders.
std::string WithoutFolders(const std::string& path, int charset) {
    // The multipart part's file name is the last component only, whatever folders the tag gives.
    const std::string normal = NormalizeSeparators(path, charset);
    return normal.substr(CFileName(normal, '\\', charset).GetDirectoryWithSeparator().size());
}

}  // namespace

struct CVelmoraHttp::STags {
    // httpget and httppost share their handler.
    static void Network(const TTagCall<CVelmoraHttp>& c) {
        // While debug skipping, the tag does nothing: no wait, no request, no handler.
        if (c.engine.Executor().IsDebugSkipping()) return;
        // The wait is entered before the request, so one that fails at once runs its handler while
        // the wait is set; UpdateWait then finds no socket and ends it.
        c.engine.Executor().SetWaitReason(CVelmora::WAIT_HTTP);
        c.engine.Variables().SetInt(kCancelVariable, 0);
        // Request returns true only when the client is busy; this tag's handler then never runs,
        // and the wait lasts until the running exchange ends.
        if (c.state.Request(c)) c.Log(1, "通信中のため、リクエストは送られません。");
    }
    static void Unison(const TTagCall<CVelmoraHttp>& c) {
        if (c.engine.Executor().IsDebugSkipping()) return;
        c.engine.Executor().SetWaitReason(CVelmora::WAIT_HTTP);
        c.engine.Variables().SetInt(kCancelVariable, 0);
        // Unison reports only through s.result and the log, never through the handler variables.
        CUnison::Run(c.state, c);
    }
    static const TTagRow<CVelmoraHttp> kRows[];
};

using T = EAttributeType;

// The attributes httpget and httppost share, followed by those every handler tag takes.
#define HTTP_ATTRIBUTES                                                                            \
    {"url", T::TEXT, "", "the address asked for"},                                                 \
        {"filename", T::TEXT, "", "given: the answer is written to this file of the save folder"}, \
        {"varname_code", T::VARIABLE, "",                                                          \
         "the variable that gets the status code, or a negative error code"},                      \
        {"varname_data", T::VARIABLE, "",                                                          \
         "the variable that gets the answer, the written file's size or the error"},               \
        VELMORA_HANDLER_ATTRIBUTES

// httpget and httppost are open: they read numbered attributes (header_key0 and
// header_value0, key0 and value0 or file0, then 1 and on), and the finished
// request runs a copy of the tag as a handler.
// clang-format off
const TTagRow<CVelmoraHttp> CVelmoraHttp::STags::kRows[] = {
    {"httpget", STags::Network,
     "sends an HTTP GET, with headers header_keyN and header_valueN, and waits for the answer",
     {HTTP_ATTRIBUTES}, true},
    {"httppost", STags::Network,
     "sends an HTTP POST of the fields keyN with valueN or the file fileN, and waits for the answer",
     {HTTP_ATTRIBUTES}, true},
    {"unison", STags::Unison,
     "exchanges a save file with a server, keeping the newer one; the result goes to s.result",
     {{"server", T::TEXT, "", "the server's address"},
      {"appname", T::TEXT, "", "the game's name on the server"},
      {"id", T::TEXT, "", "the player's account"},
      {"pass", T::TEXT, "", "the account's password"},
      {"file", T::TEXT, "", "the save file, in the save folder"}}},
};
// clang-format on

CVelmoraHttp::CVelmoraHttp(CVelmora& engine) : m_engine(engine), m_nat64(DetectNat64()) {}

CVelmoraHttp::~CVelmoraHttp() = default;

CModuleDescriptor CVelmoraHttp::Describe() {
    return std::move(CModuleDescriptor("network").Tags(*this, TTagTable<CVelmoraHttp>(STags::kRows)));
}

bool CVelmoraHttp::OwnsWait(int reason) const {
    return reason == CVelmora::WAIT_HTTP;
}

// Clearing m_done releases what the callback captured, such as a unison exchange's shared pointer,
// so that callback never runs and no variable or handler is touched.
void CVelmoraHttp::Drop() {
    m_socket.reset();
    m_done = nullptr;
    m_tag = CScriptBlock();
}

void CVelmoraHttp::Reset(bool) {
    // A reset or reload drops a running request without storing any result.
    Drop();
}

bool CVelmoraHttp::Update(uint32_t) {
    // UpdateWait polls while the executor waits on the network, so this skips then, keeping the
    // socket to one Poll a frame; otherwise a request left by an ended wait still runs to its end
    // and its callback.
    if (m_socket && m_engine.Executor().WaitReason() != CVelmora::WAIT_HTTP) Poll();
    return true;
}

void CVelmoraHttp::UpdateWait(int) {
    // On cancel the exchange is dropped, so varname_code, varname_data and the handler are left
    // alone, and the wait ends at once.
    if (m_engine.Variables().GetInt(kCancelVariable) != 0) {
        Drop();
        EndWait();
        return;
    }
    Poll();
    // A callback that started the next exchange, as unison's chain does, leaves a socket, so the
    // wait holds until the last one ends.
    if (!m_socket) EndWait();
}

void CVelmoraHttp::EndWait() {
    if (m_engine.Executor().WaitReason() != CVelmora::WAIT_HTTP) return;
    // A second network tag entered the wait from within the first one's.
    if (m_engine.Executor().Caret().previousReason == CVelmora::WAIT_HTTP)
        m_engine.Executor().SetWaitReason(CVelmora::WAIT_NONE);
    else
        m_engine.Executor().Resume();
}

// Only positive settings override: e.g. httpTimeout 0 keeps the request's default timeoutMs, while
// 5000 sets 5000 ms.
void CVelmoraHttp::ApplySettings(SHttpRequest& request) const {
    const SGameConfig& config = m_engine.Context().Config();
    const int timeout = config.httpTimeout;
    const int totalTimeout = config.httpTotalTimeout;
    const int maxBody = config.httpMaxBody;
    if (timeout > 0) request.timeoutMs = static_cast<uint32_t>(timeout);
    if (totalTimeout > 0) request.totalTimeoutMs = static_cast<uint32_t>(totalTimeout);
    if (maxBody > 0) request.maxBody = maxBody;
    request.nat64 = m_nat64;
}

bool CVelmoraHttp::Start(SHttpRequest request, CDone done) {
    // The busy case returns before done is stored or called, so that done is simply dropped.
    if (m_socket) return true;
    // curl and its TLS library start with the first request of the game.
    if (!m_connections) m_connections = std::make_shared<CHttpConnections>();
    auto socket = std::make_shared<CHttpSocket>(m_connections, std::move(request));
    // A socket that fails to start runs done at once, inside this call, and is never stored, so
    // the client is free again when done returns; the result is still false.
    if (socket->Start() == CHttpSocket::FAILED) {
        done(*socket);
        return false;
    }
    m_socket = std::move(socket);
    m_done = std::move(done);
    return false;
}

bool CVelmoraHttp::Poll() {
    if (!m_socket) return true;
    if (m_socket->Poll() == CHttpSocket::RUNNING) return false;
    // The owner may start the next exchange from its callback.
    std::shared_ptr<CHttpSocket> socket = std::move(m_socket);
    CDone done = std::move(m_done);
    m_socket.reset();
    m_done = nullptr;
    // The local copy keeps the ended socket alive for done even if done starts another exchange
    // into m_socket.
    if (done) done(*socket);
    // False both while running and once ended; only an idle client gives true.
    return false;
}

bool CVelmoraHttp::Request(const CTagCall& call) {
    // Checked before m_tag is touched, so a busy client keeps the running tag's handler.
    if (m_socket) return true;
    const CScriptBlock& tag = call.tag;
    const int charset = m_engine.Context().Charset();
    // m_tag is set before any step that can fail, because Finish reads the varname attributes and
    // the handler from it.
    m_tag = m_engine.Executor().HandlerBlock(tag);

    SHttpRequest request;
    ApplySettings(request);
    if (std::string why; LoadCurl(why)) {
        call.LogText(1, "libcurl: " + why);
        // Setup failures go straight to Finish with FAIL_SEND and where they happened, so the
        // script sees the same kind of result as for a failed send.
        Finish(CHttpSocket::FAIL_SEND, m_engine.Text(kSendFailed), CHttpSocket::LOC_SETUP, 0);
        return false;
    }
    CUrl url;
    if (url.Parse(tag.Get("url")) || !url.IsWeb()) {
        Finish(CHttpSocket::FAIL_SEND, m_engine.Text(kSendFailed), CHttpSocket::LOC_URL, 0);
        return false;
    }
    request.url = url.Text();

    // Pairs are read from 0 upward and stop at the first index missing either half: with
    // header_key0 absent, header_key1 is never read. A refused pair is skipped and the next index
    // is read.
    for (int i = 0;; ++i) {
        const std::string key = "header_key" + std::to_string(i), value = "header_value" + std::to_string(i);
        if (!tag.Has(key) || !tag.Has(value)) break;
        if (!IsHeaderName(tag.Get(key)) || !IsHeaderValue(tag.Get(value))) {
            call.LogText(1,
                         key + "/" + value + m_engine.Text(": ヘッダーの名前か値が不正なため、送りません。"));
            continue;
        }
        request.headers[tag.Get(key)] = tag.Get(value);
    }

    // Only the attribute's presence matters; the path check and folder creation come before
    // anything is sent.
    const bool toFile = tag.Has("filename");
    if (toFile) {
        const std::string& name = tag.Get("filename");
        if (SaveFolderPath(m_engine.Context().Config(), name, charset, EWriteBase::SAVE_FOLDER,
                           request.outputPath)) {
            call.LogText(1, m_engine.Text("filenameパラメータのファイルには書き込めません。") +
                                OutsideSaveFolderNote(name, charset));
            Finish(CHttpSocket::FAIL_SEND, m_engine.Text(kSendFailed), CHttpSocket::LOC_FILE, 0);
            return false;
        }
        std::error_code error;
        // The error_code overload reports a failure in error instead of throwing.
        std::filesystem::create_directories(std::filesystem::path(request.outputPath).parent_path(), error);
    }

    // Every tag other than httpget, i.e. httppost, is sent as POST.
    if (tag.GetName() != "httpget") {
        request.post = true;
        CMimeMultiPart form;
        std::string encoded;
        bool multipart = false;
        for (int i = 0;; ++i) {
            const std::string n = std::to_string(i);
            const std::string key = "key" + n, value = "value" + n, file = "file" + n;
            // Fields stop at the first missing keyN; valueN wins over fileN when both are given.
            if (!tag.Has(key)) break;
            if (tag.Has(value)) {
                form.AddText(tag.Get(key), tag.Get(value));
                // E.g. key0=a value0=1 key1=b value1=2 gives "a=1&b=2"; keys and values go in as
                // the tag holds them.
                encoded += (encoded.empty() ? "" : "&") + tag.Get(key) + "=" + tag.Get(value);
            } else if (tag.Has(file)) {
                std::string content;
                CVelmoraPackFile source(m_engine.Context().Files());
                // Open and ReadAll return true on failure; the file is read through the game's
                // file set, and a field that cannot be read is left out of the form.
                if (source.Open(tag.Get(file)) || source.ReadAll(content)) {
                    call.LogText(1, file + m_engine.Text("パラメータで指定されたファイルが見つかりません。"));
                    continue;
                }
                form.AddFile(tag.Get(key), WithoutFolders(tag.Get(file), charset), std::move(content));
                multipart = true;
            } else {
                call.LogText(1, key + m_engine.Text("パラメータに対応する ") + value +
                                    m_engine.Text("パラメータまたは ") + file +
                                    m_engine.Text("パラメータがありません。"));
            }
        }
        // One file makes the whole body multipart, text fields included; with no fields at all the
        // body is empty and urlencoded.
        if (multipart) {
            const std::string boundary = form.Boundary(static_cast<int64_t>(std::time(nullptr)));
            request.body = form.Build(boundary);
            request.headers["Content-Type"] = "multipart/form-data; boundary=" + boundary;
        } else {
            request.body = std::move(encoded);
            request.headers["Content-Type"] = "application/x-www-form-urlencoded";
        }
    }

    // m_socket was empty at the top and nothing has set it since, so Start does not refuse here;
    // the callback may still run before Start returns if the socket fails to start.
    Start(std::move(request), [this, toFile](const CHttpSocket& socket) { FinishFrom(socket, toFile); });
    return false;
}

void CVelmoraHttp::FinishFrom(const CHttpSocket& socket, bool toFile) {
    if (socket.State() == CHttpSocket::DONE) {
        // For a file download, varname_data gets the written size as decimal text, e.g. "2048",
        // instead of the body.
        Finish(socket.Status(), toFile ? std::to_string(socket.BodySize()) : socket.Body(), 0, 0);
        return;
    }
    // FAIL_SEND and FAIL_CONNECT have texts of their own; any other failure counts as a receive
    // failure.
    const char* text = socket.Failure() == CHttpSocket::FAIL_SEND      ? kSendFailed
                       : socket.Failure() == CHttpSocket::FAIL_CONNECT ? kConnectFailed
                                                                       : kReceiveFailed;
    // The failure kind becomes the code, so varname_code holds it instead of an HTTP status.
    Finish(socket.Failure(), m_engine.Text(text), socket.Location(), socket.Code());
}

void CVelmoraHttp::Finish(int code, const std::string& text, int location, int errorCode) {
    // The tag is moved out and cleared before the handler runs, since the handler may run another
    // network tag whose Request sets m_tag anew.
    const CScriptBlock handler = std::move(m_tag);
    m_tag = CScriptBlock();
    CVelmoraVariables& variables = m_engine.Variables();
    if (!handler.Get("varname_code").empty()) variables.SetInt(handler.Get("varname_code"), code);
    if (!handler.Get("varname_data").empty()) {
        if (code < 0)
            variables.SetString(handler.Get("varname_data"), text + " (" + std::to_string(location) + "," +
                                                                 std::to_string(errorCode) + ")");
        else
            variables.SetString(handler.Get("varname_data"), text);
    }
    m_engine.Executor().RunHandler(handler);
}

}  // namespace velmora
