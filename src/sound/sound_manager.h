// Sounds that scripts control by handle: the engine keeps one manager for the
// music and one for the effects and voices. A manager loads a sound into its
// own voice, computes the voice's volume from its master volume and the
// sound's gain factors, and runs fades as tweens of the shared registry.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace velmora {

class CSoundLoaders;
class CTweenRegistry;
class ISoundPlayer;
class ISoundPlayerFactory;

class CSoundManager {
public:
    // Gain factors and tween keys of a sound.
    enum EKey {
        KEY_PAN = -2,       // the pan fade (a tween only)
        KEY_FADE = -1,      // fade-in and fade-out
        KEY_GAIN = 0,       // the play tags' gain, sfade and sefade
        KEY_USER_GAIN = 1,  // the player's gain of an effect channel
    };
    static constexpr int kUnity = 1000;

    class CSoundObject {
    public:
        CSoundObject(CSoundManager& manager, std::shared_ptr<ISoundPlayer> player)
            : m_manager(manager), m_player(std::move(player)) {}
        // Cancels the running fades and closes the voice: it stops at once
        // and its end callback does not run.
        virtual ~CSoundObject();
        CSoundObject(const CSoundObject&) = delete;
        CSoundObject& operator=(const CSoundObject&) = delete;

        ISoundPlayer& Player() const { return *m_player; }
        // A factor's value; kUnity when it was never set.
        int Factor(int key) const;
        void SetFactor(int key, int value);
        // Sends the computed volume to the voice (0 while muted).
        void ApplyVolume();
        // Stops the key's fade where it is, without its completion.
        void CancelTween(int key);
        void SetTween(int key, int id) { m_tweens[key] = id; }

    private:
        CSoundManager& m_manager;
        std::shared_ptr<ISoundPlayer> m_player;
        std::map<int, int> m_factors;
        std::map<int, int> m_tweens;
    };

    // tweens: where the fades run.
    CSoundManager(std::shared_ptr<ISoundPlayerFactory> players, std::shared_ptr<CSoundLoaders> loader,
                  std::shared_ptr<CTweenRegistry> tweens);
    ~CSoundManager();
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    // A new stopped sound; 0 when the file cannot be found or decoded.
    // Sounds that have stopped are dropped first, in every manager.
    int Load(const std::string& file, bool isStatic);
    // Starts the voice; with a time it fades in from silence.
    void Play(int handle, int fadeMs, bool loop);
    // Time 0 removes the sound at once; otherwise it fades out and stops.
    void Stop(int handle, int fadeMs);
    void SetGain(int handle, int key, int value, int fadeMs);
    // -1000 (left) ... 1000 (right).
    void SetPan(int handle, int pan, int fadeMs);
    void SetMasterVolume(int volume);
    int MasterVolume() const { return m_masterVolume; }
    // Every voice silent, or back to its computed volume.
    void SetMute(bool mute);
    bool Muted() const { return m_muted; }
    // 0 stopped or no such sound, 1 playing once, 2 looping.
    int GetState(int handle) const;
    // The gain factor: kUnity when never set, -1 when there is no such sound.
    int GetGain(int handle) const;
    // The voice's pan; 0 when there is no such sound.
    int GetPan(int handle) const;
    // The clock at which the sound started; 0 when stopped or unknown.
    int GetStartTime(int handle) const;
    // A factor of a sound; kUnity when unset or there is no such sound.
    int GetFactor(int handle, int key) const;
    // Runs when a sound played once reaches its end (not when stopped).
    void SetOnFinish(int handle, std::function<void()> onFinish);
    void ClearOnFinish(int handle);
    // Once a frame: every voice refills its stream and notices its end.
    void Update();

    bool Has(int handle) const { return m_sounds.count(handle) != 0; }
    size_t Count() const { return m_sounds.size(); }
    // The voice of a sound, null when there is none; for inspection.
    std::shared_ptr<ISoundPlayer> Player(int handle) const;

private:
    CSoundObject* Find(int handle) const;
    // Removes every sound whose voice has stopped.
    void CollectGarbage();
    // A linear fade of a factor key from its current value.
    void StartFactorTween(int handle, int key, int from, int to, int fadeMs, std::function<void()> done);

    std::shared_ptr<ISoundPlayerFactory> m_players;
    std::shared_ptr<CSoundLoaders> m_loader;
    std::shared_ptr<CTweenRegistry> m_tweens;
    // By handle; updates and end callbacks run in the order sounds were loaded.
    std::map<int, std::shared_ptr<CSoundObject>> m_sounds;
    int m_nextHandle = 1;
    int m_masterVolume = kUnity;
    bool m_muted = false;
};

}  // namespace velmora
