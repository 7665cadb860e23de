// The text layer the engine makes for messages: text between BeginLink and
// EndLink is clickable. Every linked character gets a white highlight layer
// (additive, alpha 0); pointer handlers on it only mark the character
// clicked or hovered, and once per frame (Prepare) each link reads the
// marks: a click calls the link's callback, hovering pulses all of its
// highlights between alpha 0 and 0.5.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "motion/tween.h"
#include "text/text_layer.h"

namespace velmora {

class CLinkableTextLayer : public CTextLayer {
public:
    class COneLink;

    class CLinkableOneChar : public COneChar {
    public:
        void OnPrepare(const CMatrix2D& world, float alpha, int dirty) override;
        void OnDraw(const CMatrix2D& world, float alpha, int dirty) override;

        std::shared_ptr<ILayer> highlight;
        bool clicked = false;
        bool hovered = false;
        int tweenId = 0;
        TTween<float>* tween = nullptr;  // valid while the registry has tweenId
    };

    class COneLink {
    public:
        COneLink(std::function<void()> callback, std::shared_ptr<CTweenRegistry> tweens)
            : m_callback(std::move(callback)), m_tweens(std::move(tweens)) {}
        // Reads the characters' marks once a frame.
        void Update();
        void EnableHandlers(bool enable);
        void StopPulse();
        const std::vector<std::shared_ptr<CLinkableOneChar>>& Chars() const { return m_chars; }
        bool Hovered() const { return m_hovered; }

    private:
        friend class CLinkableTextLayer;
        void StartPulse();
        void EndPulse();
        std::function<void()> m_callback;
        std::shared_ptr<CTweenRegistry> m_tweens;  // where the pulses run
        std::vector<std::shared_ptr<CLinkableOneChar>> m_chars;
        bool m_hovered = false;
    };

    using CTextLayer::CTextLayer;
    ~CLinkableTextLayer() override;

    std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override;
    void OnPrepare(const CMatrix2D& world, float alpha, int dirty) override;

    bool LinksEnabled() const { return m_enabled; }
    void SetLinksEnabled(bool enabled) { enabled ? EnableLinks() : DisableLinks(); }
    // Characters made until EndLink belong to a new link calling callback.
    void BeginLink(std::function<void()> callback);
    void EndLink();
    void EnableLinks();
    void DisableLinks();
    std::shared_ptr<COneChar> NewChar(int code, bool isRuby) override;

    const std::vector<std::shared_ptr<COneLink>>& Links() const { return m_links; }

    // The pulse of a hovered link.
    static constexpr float kPulseAlpha = 0.5f;
    static constexpr int kPulseTime = 500;

protected:
    void OnTextRemoved() override;

private:
    std::vector<std::shared_ptr<COneLink>> m_links;
    std::shared_ptr<COneLink> m_open;
    // The white cells that light linked characters, one per cell size: they
    // never change, and a page of large cells would otherwise hold one each.
    std::map<std::pair<int, int>, std::shared_ptr<ISurface>> m_highlightCells;
    bool m_enabled = true;
};

}  // namespace velmora
