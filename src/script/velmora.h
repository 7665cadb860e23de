// The engine object: owns the subsystems, holds the tag table and runs the
// script executor — the position, the call stack, the tag queue and the wait
// reasons that the frame cycle ends.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/serializer.h"
#include "script/script_block.h"

namespace velmora {

class CEngineLog;
class CNativeLibrary;
class CScriptLoader;
class CVelmoraVariables;
class IPlatform;

class CVelmora {
public:
    enum EWaitReason : int {
        WAIT_NONE = 0,
        WAIT_CLICK = 1,
        WAIT_TRANSITION = 2,
        WAIT_STOP = 3,
        WAIT_OPERATION = 4,
        WAIT_HIDDEN = 5,
        WAIT_BACKLOG = 6,
        WAIT_VIDEO = 7,
        WAIT_HTTP = 8,
        WAIT_DIALOG = 9,
        WAIT_LOCK = 13,
        WAIT_EXIT = 14,
    };

    // A handler receives the expanded tag and the quiet flag (true while a
    // loaded save replays its tags).
    using CTagHandler = std::function<void(const CScriptBlock& tag, bool quiet)>;

    // The executor's position and wait state.
    class CCaret : public ISerializable {
    public:
        std::string file;
        uint32_t index = 0;
        int reason = WAIT_NONE;
        int previousReason = WAIT_NONE;
        uint32_t waitTime = 0;  // deadline of a timed wait in ms, 0 = none
        bool waitAppear = false;
        bool waitDisappear = false;
        std::string waitSound;
        std::string waitVideo;
        std::deque<CScriptBlock> queue;
        CScriptBlock pending;

        bool HasCondition() const {
            return waitTime != 0 || waitAppear || waitDisappear || !waitSound.empty() || !waitVideo.empty();
        }
        void ClearConditions();
        void Serialize(CSerializer& serializer) const override;
        bool Deserialize(CSerializer& serializer) override;
    };

    // platform: clocks, message boxes and the devices. logFile: where debug
    // mode 1 writes instead of standard error (empty: standard error).
    CVelmora(IPlatform& platform, const std::string& logFile = std::string());
    ~CVelmora();
    CVelmora(const CVelmora&) = delete;
    CVelmora& operator=(const CVelmora&) = delete;

    // Resets the executor and loads the boot script; true on failure.
    bool Boot(bool reload);

    // ---- Tag table
    void RegisterTag(const std::string& name, CTagHandler handler);
    bool HasTag(const std::string& name) const { return m_tags.count(name) != 0; }

    // ---- Executor
    void RunTag(const CScriptBlock& tag, bool quiet);
    // Runs tags until one waits (once per frame).
    void Step();
    bool Jump(const std::string& file, const std::string& label);
    bool Call(const std::string& file, const std::string& label);
    bool Return();
    void SetWaitReason(int reason);
    void Resume();
    int WaitReason() const { return m_caret.reason; }
    bool RunHandler(const CScriptBlock& handler);
    void EnqueueTag(const CScriptBlock& tag) { m_caret.queue.push_back(tag); }
    const CCaret& Caret() const { return m_caret; }
    CCaret& Caret() { return m_caret; }
    const std::deque<CCaret>& CallStack() const { return m_callStack; }

    // The engine update of one frame.
    void UpdateFrame(uint32_t frameTime);
    uint32_t FrameTime() const { return m_frameTime; }

    // ---- Macros
    const std::vector<std::string>& MacroFiles() const { return m_macroFiles; }
    void AddMacroFile(const std::string& file);
    void RemoveMacroFile(const std::string& file);

    // ---- Log (texts in the engine charset)
    void Log(int level, const std::string& text);
    // "file(line): [tag] message"
    void LogTag(int level, const CScriptBlock& tag, const std::string& message);
    // A message of our own (UTF-8 source text) in the engine charset.
    std::string Text(const char* utf8) const;
    CEngineLog& EngineLog() { return *m_log; }

    // ---- Subsystems
    IPlatform& Platform() { return m_platform; }
    CVelmoraVariables& Variables() { return *m_variables; }
    CScriptLoader& Scripts() { return *m_scripts; }
    std::mt19937& Random() { return m_random; }

    // Discards every parsed script and reloads the current one and those on
    // the call stack (positions are kept).
    void ReloadScripts();
    // The game screen's size in game pixels.
    int GameWidth() const;
    int GameHeight() const;

    // Native libraries loaded by callnative, kept until the engine goes.
    CNativeLibrary* NativeLibrary(const std::string& module, std::string& error);

private:
    void ResetExecutor();
    // The current position, with the tag's line, for log lines.
    std::string TagPosition(const CScriptBlock& tag) const;
    bool RunMacro(const CScriptBlock& tag);
    // Reason 0: takes and runs the next tag; returns false at the end.
    bool RunNextTag();
    // Reasons 1, 3 and 4: true when the wait ended this frame.
    bool CheckWaitConditions();

    IPlatform& m_platform;
    std::unique_ptr<CEngineLog> m_log;
    std::unique_ptr<CVelmoraVariables> m_variables;
    std::unique_ptr<CScriptLoader> m_scripts;
    std::unordered_map<std::string, CTagHandler> m_tags;

    CCaret m_caret;
    std::deque<CCaret> m_callStack;
    std::vector<std::string> m_macroFiles;
    std::string m_rightClickScript;
    bool m_inRightClick = false;
    int m_rightClickCalls = 0;
    uint32_t m_frameTime = 0;

    std::mt19937 m_random;
    std::map<std::string, std::unique_ptr<CNativeLibrary>> m_nativeLibraries;
};

}  // namespace velmora
