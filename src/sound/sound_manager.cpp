/*
 * CSoundManager maps integer handles to sound objects, and each object owns a player plus gain
 * factors keyed by an integer. A voice's volume is the master volume times every factor divided by
 * 1000, or 0 while muted. Fades of gain and pan run as tweens in the shared CTweenRegistry, and
 * each tween looks up its sound by handle on every step, so a removed sound is left alone. Each
 * Load first drops the stopped sounds of every live manager. Update works on a snapshot so that
 * end callbacks can change the set of sounds safely.
 */
#include "sound/sound_manager.h"

#include <cmath>
#include <set>
#include <vector>

#include "motion/tween.h"
#include "sound/sound_loader.h"
#include "sound/sound_player.h"

namespace velmora {

namespace {

// Every live manager: a load in one drops the stopped sounds of all.
std::set<CSoundManager*>& LiveManagers() {
    // A function-local static set: the constructor inserts the manager into it and the destructor
    // erases it.
    static std::set<CSoundManager*> managers;
    return managers;
}

}  // namespace

CSoundManager::CSoundObject::~CSoundObject() {
    // Destroying a sound aborts its tweens, so no tween keeps stepping after its object is gone.
    for (const auto& [key, id] : m_tweens) m_manager.m_tweens->Abort(id);
}

int CSoundManager::CSoundObject::Factor(int key) const {
    auto it = m_factors.find(key);
    // A key that was never set counts as kUnity.
    return it == m_factors.end() ? kUnity : it->second;
}

void CSoundManager::CSoundObject::SetFactor(int key, int value) {
    m_factors[key] = value;
    ApplyVolume();
}

void CSoundManager::CSoundObject::ApplyVolume() {
    // Silent while muted, also for a sound loaded meanwhile, whose voice
    // would otherwise start at full level.
    if (m_manager.m_muted) {
        m_player->SetVolume(0);
        return;
    }
    float volume = static_cast<float>(m_manager.m_masterVolume);
    // For example, master 800, KEY_GAIN 500 and KEY_FADE 1000 give 800*500/1000 = 400 and then
    // 400*1000/1000 = 400. The result is rounded half up by floor(volume + 0.5).
    for (const auto& [key, value] : m_factors) volume = volume * static_cast<float>(value) / 1000.0f;
    m_player->SetVolume(static_cast<int>(std::floor(volume + 0.5f)));
}

void CSoundManager::CSoundObject::CancelTween(int key) {
    auto it = m_tweens.find(key);
    if (it == m_tweens.end()) return;
    m_manager.m_tweens->Abort(it->second);
    m_tweens.erase(it);
}

CSoundManager::CSoundManager(std::shared_ptr<ISoundPlayerFactory> players,
                             std::shared_ptr<CSoundLoaders> loader, std::shared_ptr<CTweenRegistry> tweens)
    : m_players(std::move(players)), m_loader(std::move(loader)), m_tweens(std::move(tweens)) {
    // Registration lets a Load in any manager collect this manager's stopped sounds.
    LiveManagers().insert(this);
}

CSoundManager::~CSoundManager() {
    LiveManagers().erase(this);
    // Clearing here destroys every sound object, aborting its tweens, while the rest of the
    // manager is still intact.
    m_sounds.clear();
}

CSoundManager::CSoundObject* CSoundManager::Find(int handle) const {
    auto it = m_sounds.find(handle);
    return it == m_sounds.end() ? nullptr : it->second.get();
}

std::shared_ptr<ISoundPlayer> CSoundManager::Player(int handle) const {
    auto it = m_sounds.find(handle);
    if (it == m_sounds.end()) return nullptr;
    // The object keeps the voice; hand out a reference that shares its life.
    return std::shared_ptr<ISoundPlayer>(it->second, &it->second->Player());
}

void CSoundManager::CollectGarbage() {
    for (auto it = m_sounds.begin(); it != m_sounds.end();) {
        // Player state 0 counts as stopped; such a sound is removed and its handle becomes
        // unknown.
        if (it->second->Player().GetState() == 0)
            it = m_sounds.erase(it);
        else
            ++it;
    }
}

int CSoundManager::Load(const std::string& file, bool isStatic) {
    // Before any load, every live manager drops its stopped sounds, so the handles of finished
    // one-shot sounds stop resolving.
    for (CSoundManager* manager : LiveManagers()) manager->CollectGarbage();
    std::shared_ptr<ISound> source;
    // LoadByName returns true on failure, and 0 is the failure handle.
    if (!m_loader || m_loader->LoadByName(source, file)) return 0;
    std::shared_ptr<ISoundPlayer> player;
    // Create and Open also return true on failure.
    if (!m_players || m_players->Create(player) || player->Open(source, isStatic)) return 0;
    // Handles only grow within a manager and are not reused.
    const int handle = m_nextHandle++;
    auto object = std::make_shared<CSoundObject>(*this, std::move(player));
    // A sound loaded while muted is silenced at once. Otherwise its volume is first set by Play or
    // a SetFactor.
    if (m_muted) object->ApplyVolume();
    m_sounds.emplace(handle, std::move(object));
    return handle;
}

void CSoundManager::StartFactorTween(int handle, int key, int from, int to, int fadeMs,
                                     std::function<void()> done) {
    CSoundObject* object = Find(handle);
    if (!object) return;
    // The tween finds its sound by handle: a sound removed meanwhile is left alone.
    auto tween = std::make_unique<TTween<int>>(
        [this, handle, key](int value) {
            if (CSoundObject* o = Find(handle)) o->SetFactor(key, value);
        },
        from, to, fadeMs);
    if (done) tween->SetCompletion(std::move(done));
    object->SetTween(key, m_tweens->Register(std::move(tween)));
}

void CSoundManager::Play(int handle, int fadeMs, bool loop) {
    CSoundObject* object = Find(handle);
    if (!object) return;
    // A new Play replaces any running fade.
    object->CancelTween(KEY_FADE);
    if (fadeMs != 0) {
        // The fade factor starts at 0 and tweens to kUnity. For example, fadeMs 1000 reaches full
        // level after one second.
        object->SetFactor(KEY_FADE, 0);
        StartFactorTween(handle, KEY_FADE, 0, kUnity, fadeMs, nullptr);
    } else {
        object->ApplyVolume();
    }
    object->Player().Play(loop);
}

void CSoundManager::Stop(int handle, int fadeMs) {
    CSoundObject* object = Find(handle);
    if (!object) return;
    object->CancelTween(KEY_FADE);
    if (fadeMs == 0) {
        // With no fade the object is erased at once, and its handle stops resolving immediately.
        m_sounds.erase(handle);
        return;
    }
    // The fade-out starts from the current fade factor, so a half-finished fade-in fades down from
    // where it is. At the end the player is stopped, and the object stays until the next Load
    // collects it.
    StartFactorTween(handle, KEY_FADE, object->Factor(KEY_FADE), 0, fadeMs, [this, handle] {
        if (CSoundObject* o = Find(handle)) o->Player().Stop();
    });
}

void CSoundManager::SetGain(int handle, int key, int value, int fadeMs) {
    CSoundObject* object = Find(handle);
    if (!object) return;
    // Each key keeps at most one tween, so a new gain change replaces a running one.
    object->CancelTween(key);
    if (fadeMs == 0)
        object->SetFactor(key, value);
    else
        StartFactorTween(handle, key, object->Factor(key), value, fadeMs, nullptr);
}

void CSoundManager::SetPan(int handle, int pan, int fadeMs) {
    CSoundObject* object = Find(handle);
    if (!object) return;
    object->CancelTween(KEY_PAN);
    if (fadeMs == 0) {
        // Pan is not a volume factor: it goes straight to the player, and a fade tweens from the
        // player's current pan.
        object->Player().SetPan(pan);
        return;
    }
    auto tween = std::make_unique<TTween<int>>(
        [this, handle](int value) {
            if (CSoundObject* o = Find(handle)) o->Player().SetPan(value);
        },
        object->Player().GetPan(), pan, fadeMs);
    object->SetTween(KEY_PAN, m_tweens->Register(std::move(tween)));
}

void CSoundManager::SetMasterVolume(int volume) {
    if (volume == m_masterVolume) return;
    m_masterVolume = volume;
    // While muted, voices stay at 0; SetMute reapplies every volume, so the new master takes
    // effect on unmute.
    if (m_muted) return;
    for (const auto& [handle, object] : m_sounds) object->ApplyVolume();
}

void CSoundManager::SetMute(bool mute) {
    m_muted = mute;
    for (const auto& [handle, object] : m_sounds) object->ApplyVolume();
}

int CSoundManager::GetState(int handle) const {
    const CSoundObject* object = Find(handle);
    return object ? object->Player().GetState() : 0;
}

int CSoundManager::GetGain(int handle) const {
    const CSoundObject* object = Find(handle);
    // An unknown handle gives -1, so it can be told apart from a real gain of 0.
    return object ? object->Factor(KEY_GAIN) : -1;
}

int CSoundManager::GetPan(int handle) const {
    const CSoundObject* object = Find(handle);
    return object ? object->Player().GetPan() : 0;
}

int CSoundManager::GetStartTime(int handle) const {
    const CSoundObject* object = Find(handle);
    return object ? object->Player().GetStartTime() : 0;
}

int CSoundManager::GetFactor(int handle, int key) const {
    const CSoundObject* object = Find(handle);
    return object ? object->Factor(key) : kUnity;
}

void CSoundManager::SetOnFinish(int handle, std::function<void()> onFinish) {
    if (CSoundObject* object = Find(handle)) object->Player().SetOnFinish(std::move(onFinish));
}

void CSoundManager::ClearOnFinish(int handle) {
    if (CSoundObject* object = Find(handle)) object->Player().ClearOnFinish();
}

void CSoundManager::Update() {
    // An end callback runs script handlers, which may load or stop sounds:
    // the voices updated here stay alive until the pass ends.
    // A sound removed meanwhile is not updated: its end callback must not run.
    std::vector<std::pair<int, std::shared_ptr<CSoundObject>>> sounds(m_sounds.begin(), m_sounds.end());
    // The identity check skips sounds that an earlier callback in this pass removed or replaced.
    for (const auto& [handle, object] : sounds)
        if (Find(handle) == object.get()) object->Player().Update();
}

}  // namespace velmora
