#include "net/module/debug_link_module.h"

#include "net/process_communication.h"
#include "script/engine_log.h"
#include "script/velmora.h"

namespace velmora {

namespace {

// How long a closing game waits for the tool to take its last lines.
constexpr int kExitFlushMs = 1000;

}  // namespace

CDebugLinkModule::CDebugLinkModule(CVelmora& engine, std::string base)
    : m_engine(engine), m_base(std::move(base)) {}

CDebugLinkModule::~CDebugLinkModule() {
    if (!m_link) return;
    SendLog();
    m_link->Send("EXIT", 5);
    m_link->Flush(kExitFlushMs);
}

void CDebugLinkModule::SendLog() {
    if (m_engine.EngineLog().Mode() != 2) return;
    const std::string text = m_engine.EngineLog().TakeBuffer();
    // With the zero byte that ends the text; dropped when no tool listens.
    if (!text.empty() && m_link) m_link->Send(text.c_str(), text.size() + 1);
}

bool CDebugLinkModule::Update(uint32_t) {
    if (!m_link && m_engine.EngineLog().Mode() == 2)
        m_link = std::make_unique<CProcessCommunication>(0, m_base);
    SendLog();
    if (m_link) m_link->Pump();
    return true;
}

}  // namespace velmora
