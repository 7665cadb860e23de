// The video subsystem as an engine module: the video tag, the whole-window
// movie and the wait it holds the executor in (reason 7), and the video
// layers, whose movies advance once a frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/engine_module.h"

namespace velmora {

class CMixer;
class CTagCall;
class CVelmora;
class CVelmoraLayer;
class CVideo;
class IVideoLayer;

class CVideoModule : public IEngineModule {
public:
    // mixer: where a movie's sound plays (null: movies play silently).
    CVideoModule(CVelmora& engine, std::shared_ptr<CMixer> mixer);
    ~CVideoModule() override;

    CModuleDescriptor Describe() override;
    // Waits until no layer of the name plays a movie.
    bool HoldsWait(const CCaret& caret) override;
    void Reset(bool reload) override;
    bool Update(uint32_t frameTime) override;
    bool OwnsWait(int reason) const override;
    void UpdateWait(int reason) override;
    void EndWait(int reason) override;

    CVelmora& Engine() { return m_engine; }
    // The video tag without an id.
    void PlayWholeWindow(const std::string& file, int skip, const CTagCall& call);
    // The video tag with an id.
    void CreateLayer(const CTagCall& call);
    bool IsPlayingWholeWindow() const { return m_movie != nullptr; }

private:
    struct SLayer {
        std::weak_ptr<CVelmoraLayer> node;
        std::weak_ptr<IVideoLayer> source;
        std::string file;
        bool reported = false;
    };

    void StopWholeWindow();
    // Logs why a movie stopped early, with its file name.
    void ReportProblem(const std::string& file, const std::string& problem);

    CVelmora& m_engine;
    std::shared_ptr<CMixer> m_mixer;
    std::unique_ptr<CVideo> m_movie;
    std::string m_movieFile;
    int m_skip = 1;
    std::vector<SLayer> m_layers;
};

}  // namespace velmora
