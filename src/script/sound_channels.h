// What the executor and the play modes ask of the sound: the state of an
// effect channel for the waits and auto mode, and the mute of avoid mode.
// Without sound every channel is unknown.
#pragma once

#include <string>

namespace velmora {

class ISoundChannels {
public:
    virtual ~ISoundChannels() = default;
    // Whether the channel is in the effect channel map.
    virtual bool HasChannel(const std::string& channel) = 0;
    // The state of the channel's sound: 0 stopped or unknown, 1 playing
    // once, 2 looping.
    virtual int ChannelState(const std::string& channel) = 0;
    // The clock at which the channel's sound started; 0 when it is unknown
    // or stopped.
    virtual int ChannelClock(const std::string& channel) = 0;
    // Silences both sound managers, or gives every sound its volume back.
    virtual void SetMute(bool mute) = 0;
};

}  // namespace velmora
