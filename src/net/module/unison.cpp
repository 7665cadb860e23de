/*
 * Carries out one unison exchange as a chain of HTTP requests on CVelmoraHttp's single client. Run
 * reads the tag, finds the file inside the save folder, records its modification time and asks the
 * server for its copy's time. Info compares the two times and then stops, calls Upload, or starts
 * the download that Downloaded checks and writes. Each request's callback captures a shared_ptr to
 * the object, which keeps it alive until the last request ends or the client drops the callback.
 * Each failure goes through Result, which logs the text and stores it in s.result.
 */
#include "net/module/unison.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "core/charset.h"
#include "core/native_path.h"
#include "files/file_name.h"
#include "files/native_file.h"
#include "net/curl_library.h"
#include "net/http_url.h"
#include "net/mime_multi_part.h"
#include "net/module/velmora_http.h"
#include "script/engine_services.h"
#include "script/save_data.h"
#include "script/tag_call.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"

namespace velmora {

namespace {

const char kExchangeFailed[] = "サーバとの通信中に問題が発生しました";
const char kBadInfo[] = "情報取得中にサーバが不正な応答を返しました";
const char kDownloadFailed[] = "サーバへの接続に失敗しました";
const char kCannotOpen[] = "指定されたファイルが開けません";
const char kBadUpload[] = "アップロード中にサーバが不正な応答を返しました";
const char kNotKept[] = "ダウンロードしたファイルで置き換えませんでした";
const char kNoSaveData[] = "セーブデータを扱うモジュールがありません";

// "OK,<time>" or "NG,<message>": the first item and the second (false when
// there is no second).
bool SplitAnswer(const std::string& body, std::string& first, std::string& second) {
    // E.g. "OK,123" gives first "OK", second "123" and true; "NG,full,x" gives second "full",
    // dropping what follows a second comma; "OK" gives first "OK" and false, leaving second as it
    // was.
    const size_t comma = body.find(',');
    first = body.substr(0, comma);
    if (comma == std::string::npos) return false;
    const size_t end = body.find(',', comma + 1);
    second = body.substr(comma + 1, end == std::string::npos ? std::string::npos : end - comma - 1);
    return true;
}

// Any state but DONE counts as failed; the HTTP status is checked separately where it matters.
bool Failed(const CHttpSocket& socket) {
    return socket.State() != CHttpSocket::DONE;
}

}  // namespace

// Percent-encodes for the query string, the high and low four bits of each byte picking the two
// hex digits: e.g. "a b/é" in UTF-8 becomes "a%20b%2F%C3%A9".
std::string CUnison::Encode(const std::string& value) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

void CUnison::Run(CVelmoraHttp& http, const CTagCall& call) {
    // This shared_ptr is what each request's callback captures; when Run returns without starting
    // a request, its last owner goes and the object with it.
    std::shared_ptr<CUnison> self(new CUnison(http, call.engine));
    const CScriptBlock& tag = call.tag;
    self->m_tag = tag;
    self->m_server = tag.Get("server");
    self->m_appName = tag.Get("appname");
    self->m_id = tag.Get("id");
    self->m_pass = tag.Get("pass");
    const int charset = call.engine.Context().Charset();
    const std::string file = NormalizeSeparators(tag.Get("file"), charset);
    self->m_file = file;
    // Cuts off the folder part with its separator, so the server gets only the file's last
    // component as filename.
    self->m_baseName = file.substr(CFileName(file, '\\', charset).GetDirectoryWithSeparator().size());
    // SaveFolderPath returns true when the name cannot be placed in the save folder; nothing is
    // sent then.
    if (SaveFolderPath(call.engine.Context().Config(), file, charset, EWriteBase::SAVE_FOLDER,
                       self->m_path)) {
        call.LogText(1, call.engine.Text(kCannotOpen) + OutsideSaveFolderNote(file, charset));
        // With no request started, the network wait the tag entered is ended by the module's
        // UpdateWait, which finds no exchange in progress.
        self->Result(kCannotOpen, true);
        return;
    }
    struct stat info {};
    // Seconds of the file's modification time; a missing file counts as 0, so any later time on
    // the server brings a download.
    self->m_localTime = stat(self->m_path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_mtime) : 0;

    SHttpRequest request;
    http.ApplySettings(request);
    // curl is loaded before the URL is built; a failure is logged with its reason and stored as
    // kExchangeFailed.
    if (std::string why; LoadCurl(why)) {
        call.LogText(1, "libcurl: " + why);
        self->Result(kExchangeFailed, true);
        return;
    }
    CUrl url;
    // The info request is the server address with the query appended; Parse returns true on
    // failure, and a non-web URL stops here too.
    if (url.Parse(self->m_server + self->Query("info")) || !url.IsWeb()) {
        self->Result(kExchangeFailed, true);
        return;
    }
    request.url = url.Text();
    // Start returns true when another exchange holds the client; the callback then never runs and
    // only this log line records it.
    if (http.Start(std::move(request), [self](const CHttpSocket& socket) { self->Info(socket); }))
        call.Log(1, "通信中のため、リクエストは送られません。");
}

std::string CUnison::Query(const char* mode) const {
    return std::string("?mode=") + mode + "&appname=" + Encode(m_appName) + "&id=" + Encode(m_id) +
           "&pass=" + Encode(m_pass) + "&filename=" + Encode(m_baseName);
}

void CUnison::Info(const CHttpSocket& socket) {
    if (Failed(socket)) return Result(kExchangeFailed, true);
    std::string first, second;
    const bool two = SplitAnswer(socket.Body(), first, second);
    // An "NG" with a message is the server's own text and is stored as it came (ours false); any
    // other malformed answer stores kBadInfo.
    if (first == "NG" && two) return Result(second, false);
    if (first != "OK" || !two) return Result(kBadInfo, true);
    // strtoll reads the leading digits; a time that is not a number reads as 0.
    const int64_t serverTime = std::strtoll(second.c_str(), nullptr, 10);
    // Equal times: nothing is sent or stored, so s.result keeps whatever it held before.
    if (m_localTime == serverTime) return;
    // E.g. local 500, server 400: the local copy is newer and is uploaded; local 0 (no file) with
    // server 400 goes on to the download.
    if (m_localTime > serverTime) return Upload();
    // The download may only ever become a slot of the save folder.
    if (std::string why; CheckDownload(nullptr, why)) {
        m_engine.LogTag(1, m_tag, m_engine.Text(kCannotOpen) + "(" + why + ")");
        return Result(kCannotOpen, true);
    }

    SHttpRequest request;
    m_http.ApplySettings(request);
    CUrl url;
    url.Parse(m_server + Query("down"));
    request.url = url.Text();
    // This runs inside the client's Poll, which has already released the finished exchange, so
    // Start finds the client free; the new callback takes over ownership of the object.
    auto self = shared_from_this();
    m_http.Start(std::move(request), [self](const CHttpSocket& s) { self->Downloaded(s); });
}

void CUnison::Downloaded(const CHttpSocket& socket) {
    if (Failed(socket)) return Result(kDownloadFailed, true);
    // An error page from the server is no save file: the player's file stays.
    if (socket.Status() < 200 || socket.Status() > 299) return Result(kExchangeFailed, true);
    // A body that would not load (an empty answer, an error text, a save
    // of another kind) never replaces the player's file.
    std::string why;
    if (CheckDownload(&socket.Body(), why)) {
        m_engine.LogTag(1, m_tag, m_engine.Text(kNotKept) + "(" + why + ")");
        return Result(kExchangeFailed, true);
    }
    // The file is replaced whole or not at all.
    if (WriteNativeFile(m_path, socket.Body(), why)) {
        m_engine.LogTag(1, m_tag, m_engine.Text(kCannotOpen) + " (" + why + ")");
        Result(kCannotOpen, true);
    }
}

// Asks the ISaveData service; with a null body only the slot name is checked, otherwise the
// contents, and a refusal of the contents gets the tag's file name in front of its why. True means
// refused.
bool CUnison::CheckDownload(const std::string* body, std::string& why) const {
    ISaveData* saveData = m_engine.Services().Find<ISaveData>();
    if (!saveData) {
        why = m_file + ": " + m_engine.Text(kNoSaveData);
        return true;
    }
    if (!body) return saveData->CheckSlotName(m_file, why);
    if (!saveData->CheckSlotFile(*body, why)) return false;
    why = m_file + ": " + why;
    return true;
}

void CUnison::Upload() {
    std::string content, why;
    // The whole file is read into memory and sent as the single part named "file".
    if (ReadNativeFile(m_path, content, why)) return Result(kCannotOpen, true);
    CMimeMultiPart form;
    form.AddText("mode", "up");
    form.AddText("appname", m_appName);
    form.AddText("id", m_id);
    form.AddText("pass", m_pass);
    form.AddText("filename", m_baseName);
    // filetime carries the same seconds that Info compared with the server's time.
    form.AddText("filetime", std::to_string(m_localTime));
    form.AddFile("file", m_baseName, std::move(content), "Content-Type: application/octet-stream");
    const std::string boundary = form.Boundary(static_cast<int64_t>(std::time(nullptr)));

    SHttpRequest request;
    m_http.ApplySettings(request);
    CUrl url;
    // Unlike info and down, the upload goes to the bare server address, with mode=up as a form
    // field instead of a query.
    url.Parse(m_server);
    request.url = url.Text();
    request.post = true;
    request.body = form.Build(boundary);
    request.headers["Content-Type"] = "multipart/form-data; boundary=" + boundary;
    auto self = shared_from_this();
    m_http.Start(std::move(request), [self](const CHttpSocket& s) { self->Uploaded(s); });
}

void CUnison::Uploaded(const CHttpSocket& socket) {
    if (Failed(socket)) return Result(kExchangeFailed, true);
    std::string first, second;
    const bool two = SplitAnswer(socket.Body(), first, second);
    if (first == "NG" && two) return Result(second, false);
    // A well-formed "OK,<time>" ends the exchange with nothing stored.
    if (first != "OK" || !two) return Result(kBadUpload, true);
}

void CUnison::Result(const std::string& text, bool ours) {
    // An empty text, e.g. from the server's "NG," with no message, logs and stores nothing.
    if (text.empty()) return;
    // Our texts are constants passed through m_engine.Text; the server's message is stored
    // unchanged.
    const std::string result = ours ? m_engine.Text(text.c_str()) : text;
    m_engine.LogTag(1, m_tag, result);
    m_engine.Variables().SetString("s.result", result);
}

}  // namespace velmora
