// unison: one save file kept the same on this machine and on a server. The
// server is asked for the time of its copy; the older side gets the newer
// copy (download, or a multipart upload). Each step is a request of the
// HTTP client under the network wait, so the window keeps drawing; an error
// text or the server's "NG" message goes into s.result and the log, and
// success stores nothing.
//
// The server's protocol: GET server?mode=info|down&appname=&id=&pass=&filename=
// (values percent-encoded), and a POST of the fields mode=up, appname, id,
// pass, filename and filetime with the file as the part named "file". info
// and up answer "OK,<time>" or "NG,<message>"; down answers the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/script_block.h"

namespace velmora {

class CHttpSocket;
class CTagCall;
class CVelmora;
class CVelmoraHttp;

class CUnison : public std::enable_shared_from_this<CUnison> {
public:
    // Starts the exchange a unison tag asks for; the result is stored when it ends.
    static void Run(CVelmoraHttp& http, const CTagCall& call);

    // Every byte but letters, digits and "-._~" as %XX.
    static std::string Encode(const std::string& value);

private:
    CUnison(CVelmoraHttp& http, CVelmora& engine) : m_http(http), m_engine(engine) {}
    std::string Query(const char* mode) const;
    void Info(const CHttpSocket& socket);
    void Downloaded(const CHttpSocket& socket);
    void Uploaded(const CHttpSocket& socket);
    void Upload();
    // Whether the save data refuses the download: its name (body null) or
    // the body that came.
    bool CheckDownload(const std::string* body, std::string& why) const;
    // Logs and stores a non-empty result (UTF-8 text of our own, or the
    // server's message as it came).
    void Result(const std::string& text, bool ours);

    CVelmoraHttp& m_http;
    CVelmora& m_engine;
    std::string m_server, m_appName, m_id, m_pass;
    std::string m_baseName;
    // The file as the tag names it (engine separators).
    std::string m_file;
    // The file in the save folder, as a system path.
    std::string m_path;
    int64_t m_localTime = 0;
    // The tag, for the log line.
    CScriptBlock m_tag;
};

}  // namespace velmora
