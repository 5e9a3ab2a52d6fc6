#pragma once

#include "KivOrbRenderers/OrbFrame.h"

#include <QImage>
#include <QPainter>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>

namespace kiv::orbs {

// One orb's renderer and the draw state it carries from frame to frame.
// `advance` does all the work of a frame on the main thread (reading the
// level, stepping the simulation, laying out what is drawn); `paint` only
// draws the state it left, so it may run wherever the item paints.
class OrbAnimation {
public:
    virtual ~OrbAnimation() = default;

    // The orb's owner handed new inputs; the draw state stays.
    virtual void reconfigure(const OrbInputs& inputs) = 0;
    // The view came on screen, or left it.
    virtual void appear() = 0;
    virtual void disappear() = 0;
    // A drag moved or ended, for renderers that turn by a drag of their own.
    virtual void dragged(const OrbDragEvent& drag) = 0;
    virtual void advance(const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) = 0;
    virtual void paint(QPainter& painter) const = 0;
    // The figures of the draw state, by name, for whoever watches the orb.
    virtual QVariantMap figures() const = 0;
};

// A renderer `R` is a plain class:
//   explicit R(const OrbInputs&);
//   struct R::DrawState;                  the state one view carries
//   R::DrawState makeState() const;       with its initial particles
//   void appear(DrawState&) const;        what the view's appearing does
//   void disappear(DrawState&) const;     optional: what its leaving does
//   void dragged(DrawState&, const OrbDragEvent&) const;   optional
//   void advance(DrawState&, const AudioSample&, QSizeF, double time, const DragRotation&) const;
//   void paint(QPainter&, const DrawState&) const;
//   QVariantMap figures(const DrawState&) const;
template <class R>
class OrbAnimationOf final : public OrbAnimation {
public:
    explicit OrbAnimationOf(const OrbInputs& inputs)
        : m_renderer(std::in_place, inputs)
        , m_state(m_renderer->makeState())
    {
    }

    void reconfigure(const OrbInputs& inputs) override { m_renderer.emplace(inputs); }
    void appear() override { m_renderer->appear(m_state); }
    void disappear() override
    {
        if constexpr (requires { m_renderer->disappear(m_state); })
            m_renderer->disappear(m_state);
    }
    void dragged(const OrbDragEvent& drag) override
    {
        if constexpr (requires { m_renderer->dragged(m_state, drag); })
            m_renderer->dragged(m_state, drag);
    }
    void advance(const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) override
    {
        m_renderer->advance(m_state, audio, size, time, drag);
    }
    void paint(QPainter& painter) const override { m_renderer->paint(painter, m_state); }
    QVariantMap figures() const override { return m_renderer->figures(m_state); }

    const R& renderer() const { return *m_renderer; }
    typename R::DrawState& state() { return m_state; }

private:
    std::optional<R> m_renderer;
    typename R::DrawState m_state;
};

// A renderer as the program knows it: its name, the QML component that shows
// it, how often it draws, which drag turns it, and how to make one.
struct OrbRendererKind {
    QString name;
    QUrl component;
    OrbTimeline timeline;
    OrbDrag drag { OrbDrag::none };
    // Turned by a drag it handles itself (through `OrbAnimation::dragged`).
    bool ownDrag { false };
    // Points a press moves before it counts as a drag.
    double dragThreshold { 5.0 };
    // Its still is the orb as it has run since the start of the clock's
    // ten-second cycle, not one first frame: for orbs whose first frame is
    // the same at any moment.
    bool snapshotReplays { false };
    std::function<std::unique_ptr<OrbAnimation>(const OrbInputs&)> make;
};

template <class R>
OrbRendererKind orbRendererKind(QString name, QUrl component)
{
    constexpr bool ownDrag = requires(const R& renderer, typename R::DrawState& state, const OrbDragEvent& drag) {
        renderer.dragged(state, drag);
    };
    double threshold = 5.0;
    if constexpr (requires { R::kDragThreshold; })
        threshold = R::kDragThreshold;
    bool replays = false;
    if constexpr (requires { R::kSnapshotReplays; })
        replays = R::kSnapshotReplays;
    return { std::move(name), std::move(component), R::kTimeline, R::kDrag, ownDrag, threshold, replays,
        [](const OrbInputs& inputs) -> std::unique_ptr<OrbAnimation> { return std::make_unique<OrbAnimationOf<R>>(inputs); } };
}

// The longest replay of a still, and the cycle it replays from.
inline constexpr double kSnapshotCycle = 10.0;
inline constexpr int kMaxSnapshotAdvances = 300;

// One inactive frame of `kind` at the environment's current time, drawn on a
// transparent image of `points` at `scale` pixels per point; a replaying
// kind is first advanced from the start of the cycle, at most 300 times.
QImage drawOrbSnapshot(const OrbRendererKind& kind, const OrbInputs& inputs, QSizeF points, double scale);

} // namespace kiv::orbs
