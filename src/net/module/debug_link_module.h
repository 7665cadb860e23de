// The debugger link as an engine module: opened in the first frame of debug
// mode 2 (the debug tag), it sends each frame's log text to the tool that
// created the shared objects, and "EXIT" when the engine goes. Without the
// tool the link stays closed and the text of mode 2 is dropped.
#pragma once

#include <memory>
#include <string>

#include "script/engine_module.h"

namespace velmora {

class CProcessCommunication;
class CVelmora;

class CDebugLinkModule : public IEngineModule {
public:
    // base: the shared objects' name base (system.ini DEBUG_LINK).
    CDebugLinkModule(CVelmora& engine, std::string base);
    ~CDebugLinkModule() override;

    CModuleDescriptor Describe() override { return CModuleDescriptor("debugger link"); }
    bool Update(uint32_t frameTime) override;

    const CProcessCommunication* Link() const { return m_link.get(); }

private:
    // The log text since the last frame, sent when there is any.
    void SendLog();

    CVelmora& m_engine;
    std::string m_base;
    std::unique_ptr<CProcessCommunication> m_link;
};

}  // namespace velmora
