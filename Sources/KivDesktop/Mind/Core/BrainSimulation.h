#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kiv::memory {

// Five sound levels the animated brain reads, each nominally 0...1.
class AudioLevelProvider {
public:
    virtual ~AudioLevelProvider() = default;
    virtual double level() const = 0;
    virtual double bass() const = 0;
    virtual double mid() const = 0;
    virtual double high() const = 0;
    virtual double presence() const = 0;
};

// Answers silence.
struct SilentAudioProvider final : AudioLevelProvider {
    double levelValue { 0 };
    double bassValue { 0 };
    double midValue { 0 };
    double highValue { 0 };
    double presenceValue { 0 };
    double level() const override { return levelValue; }
    double bass() const override { return bassValue; }
    double mid() const override { return midValue; }
    double high() const override { return highValue; }
    double presence() const override { return presenceValue; }
};

struct Float3 {
    float x { 0 };
    float y { 0 };
    float z { 0 };
    friend bool operator==(const Float3&, const Float3&) = default;
};

struct BrainRegion {
    std::string name;
    Float3 center;
    float radius { 0 };
    double hue { 0 };
    friend bool operator==(const BrainRegion&, const BrainRegion&) = default;
};

struct Neuron {
    Float3 pos;
    int region { 0 };
    int connCount { 0 };
    std::vector<int> edgeIndices {};
    friend bool operator==(const Neuron&, const Neuron&) = default;
};

struct NeuralEdge {
    int a { 0 };
    int b { 0 };
    bool bridge { false };
    friend bool operator==(const NeuralEdge&, const NeuralEdge&) = default;
};

struct NeuralSignal {
    int edgeIdx { 0 };
    double progress { 0 };
    double strength { 0 };
    bool forward { true };
    bool isBridge { false };
    double freqHue { 0 };
    friend bool operator==(const NeuralSignal&, const NeuralSignal&) = default;
};

struct BrainSimInputs {
    double smoothAudio { 0 };
    double bassEnergy { 0 };
    double midEnergy { 0 };
    double highEnergy { 0 };
    double presenceEnergy { 0 };
    // The visual's clock, in seconds.
    double time { 0 };
};

// SplitMix64, the seeded source of the network's layout.
struct BrainRNG {
    std::uint64_t state;
    explicit BrainRNG(std::uint64_t seed)
        : state(seed)
    {
    }
    std::uint64_t next();
    // A float in lo...hi, both ends included, drawn the way the layout was
    // first made so the same seed gives the same brain everywhere.
    float closed(float lo, float hi);
};

// The fixed network of the brain (392 neurons in ten regions, the same on
// every launch) and one animation tick over a copy of its state. The tables
// are built once, under a guard, and read-only after; a step touches only
// its own value, so it may run on any thread.
struct BrainSim {
    static constexpr int neuronCount = 392;
    static constexpr int signalCapacity = 1200;

    struct Tables {
        std::vector<BrainRegion> regions;
        std::vector<NeuralEdge> edges;
        std::vector<Neuron> neurons;
        std::vector<int> bridgeNeuronIndices;
        std::map<int, std::vector<int>> regionNeuronIndices;
    };
    static const Tables& tables();

    BrainSim();

    std::array<double, neuronCount> activations {};
    std::array<int, neuronCount> refractoryTimers {};
    std::array<NeuralSignal, signalCapacity> signals {};
    int signalCount { 0 };
    int signalRingPos { 0 };
    std::array<float, neuronCount> colorHues {};

    static void step(BrainSim& sim, const BrainSimInputs& inputs);

private:
    void emit(const NeuralSignal& signal);
};

// How the picture looks at the network: the turn (yaw, pitch), the zoom and
// the size it is drawn at.
struct BrainView {
    double yaw { 0 };
    double pitch { 0 };
    double zoom { 1 };
    double width { 800 };
    double height { 560 };
};

struct Projected {
    float x { 0 };
    float y { 0 };
    float depth { 0 };
};

// A neuron's place on screen (top-left origin) and its depth toward the viewer.
Projected project(const Float3& position, const BrainView& view);

// A tap at (x, y) in the view's top-left coordinates: every neuron within 80
// points of it gains up to 0.8 activation and turns red-orange.
void fireBurst(BrainSim& sim, double x, double y, const BrainView& view);

} // namespace kiv::memory
