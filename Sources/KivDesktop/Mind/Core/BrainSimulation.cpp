/*
 * Lays out a fixed network of neurons from a seed, links near neighbours, and animates it with
 * sound levels. The tables are built on first use, and a simulation holds only the changing part:
 * activations, timers, hues and signals, indexed like the tables. A step feeds sound into the
 * neurons, lets strong ones send signals along their edges, moves the signals, then fades
 * everything a little. A tap adds activation through the same projection that places neurons on
 * screen, and the next step turns it into signals. Steps and taps write the same arrays, so they
 * must not run at once on one simulation.
 */
#include "KivMindCore/BrainSimulation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <random>
#include <unordered_map>
#include <unordered_set>

namespace kiv::memory {

namespace {

constexpr int kRegionCount = 10;
constexpr int kBridgeRegion = 8;
constexpr int kBrainstemRegion = 9;
// Neurons per region, in the order of `makeRegions`. They must sum to `BrainSim::neuronCount` (138
// + 138 + 44 + 72 = 392), since `step` and `fireBurst` index the neuron table up to that constant.
constexpr std::array<int, kRegionCount> kCounts { 46, 36, 28, 28, 46, 36, 28, 28, 44, 72 };
constexpr std::uint64_t kSeed = 2026;
constexpr float kCellSize = 0.15f;
constexpr float kLinkDistance = 0.35f;

bool isHLobe(int region) { return region >= 0 && region <= 3; }
bool isALobe(int region) { return region >= 4 && region <= 7; }

// True for a link that touches the Bridge or joins an H lobe to an A lobe. Two Bridge neurons
// count as crossing too; the Brainstem crosses only when linked to the Bridge. Signals on such
// edges fade more slowly.
bool crossing(int r, int s)
{
    return r == kBridgeRegion || s == kBridgeRegion || (isHLobe(r) && isALobe(s)) || (isALobe(r) && isHLobe(s));
}

Float3 plus(Float3 a, Float3 b) { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
Float3 minus(Float3 a, Float3 b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
Float3 times(Float3 a, float k) { return { a.x * k, a.y * k, a.z * k }; }
float length(Float3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// A region's position in this list is its number elsewhere: 0 to 3 are the H lobes at negative x,
// 4 to 7 the A lobes at positive x. Reordering it would break the lobe tests, `kCounts` and
// `driveOf`.
std::vector<BrainRegion> makeRegions()
{
    return {
        { "H.Frontal", { -0.32f, -0.3f, 0.55f }, 0.4f, 0.08 },
        { "H.Parietal", { -0.32f, -0.48f, -0.05f }, 0.35f, 0.04 },
        { "H.Temporal", { -0.62f, 0.1f, 0.15f }, 0.32f, 0.95 },
        { "H.Occipital", { -0.18f, -0.15f, -0.65f }, 0.32f, 0.02 },
        { "A.Frontal", { 0.32f, -0.3f, 0.55f }, 0.4f, 0.55 },
        { "A.Parietal", { 0.32f, -0.48f, -0.05f }, 0.35f, 0.6 },
        { "A.Temporal", { 0.62f, 0.1f, 0.15f }, 0.32f, 0.75 },
        { "A.Occipital", { 0.18f, -0.15f, -0.65f }, 0.32f, 0.48 },
        { "Bridge", { 0.0f, -0.28f, 0.05f }, 0.22f, 0.12 },
        { "Brainstem", { 0.0f, 0.5f, -0.35f }, 0.3f, 0.03 },
    };
}

// Draws positions region by region from one generator. The order and number of draws are part of
// the layout: one draw added, dropped or moved shifts the neurons that follow.
std::vector<Neuron> placeNeurons(const std::vector<BrainRegion>& regions)
{
    BrainRNG rng(kSeed);
    std::vector<Neuron> neurons;
    neurons.reserve(BrainSim::neuronCount);
    for (int region = 0; region < kRegionCount; ++region) {
        const auto& r = regions[static_cast<std::size_t>(region)];
        for (int i = 0; i < kCounts[static_cast<std::size_t>(region)]; ++i) {
            const float theta = rng.closed(0, 6.283185f);
            // Drawing the cosine evenly, rather than the angle, spreads directions evenly over the
            // sphere instead of crowding them at the poles.
            const float c = rng.closed(-1, 1);
            const float phi = std::acos(c);
            const float radius = r.radius * std::pow(rng.closed(0, 1), 0.4f);
            const float sinPhi = std::sin(phi);
            Float3 p = plus(r.center, times({ sinPhi * std::cos(theta), sinPhi * std::sin(theta), std::cos(phi) }, radius));
            // A point past its lobe's side is put back 0.03 to 0.08 from the middle plane. The
            // extra draw happens only for such points.
            if (isHLobe(region) && p.x > -0.03f)
                p.x = -0.03f - rng.closed(0, 0.05f);
            if (isALobe(region) && p.x < 0.03f)
                p.x = 0.03f + rng.closed(0, 0.05f);
            // Lobe neurons are pushed out along their ray to 78 to 100 % of the region's radius,
            // which makes a hollow shell: with radius 0.4 and shell 0.78 the distance becomes
            // 0.312. Points within 0.04 of the centre stay, which also keeps the division away
            // from zero. The Brainstem takes neither branch and stays a filled ball.
            if (region < kBridgeRegion) {
                const Float3 d = minus(p, r.center);
                const float dist = length(d);
                if (dist > 0.04f) {
                    const float shell = 0.78f + rng.closed(0, 0.22f);
                    p = plus(r.center, times(d, shell * r.radius / dist));
                }
            } else if (region == kBridgeRegion) {
                p.x = rng.closed(-0.1f, 0.1f);
            }
            neurons.push_back({ p, region, 0, {} });
        }
    }
    return neurons;
}

// Maps a coordinate to a grid cell from 0 to 99, with 50 added so that negative coordinates fit:
// 0.32 / 0.15 + 50 gives cell 52. A coordinate outside about -7.5 to 7.5, or not finite, ends the
// program, because `cellKey` has room for two digits per axis.
int cellIndex(float coordinate)
{
    const float cell = std::floor(coordinate / kCellSize + 50.0f);
    if (!std::isfinite(cell) || cell < 0 || cell >= 100)
        std::abort();
    return static_cast<int>(cell);
}

// Packs three cell numbers into one, two decimal digits each: 52, 48 and 53 give 524853.
int cellKey(int ix, int iy, int iz) { return ix * 10000 + iy * 100 + iz; }

int nearestLimit(int region)
{
    if (region == kBridgeRegion)
        return 5;
    return region == 0 || region == 4 ? 4 : 3;
}

// Joins each neuron to its nearest candidates, found through a grid so that only the 27 cells
// around it are searched. The limit covers the links a neuron asks for; others may choose it as
// well, so it can end up with more edges.
std::vector<NeuralEdge> linkNeurons(const std::vector<Neuron>& neurons)
{
    const int count = static_cast<int>(neurons.size());
    std::unordered_map<int, std::vector<int>> grid;
    for (int i = 0; i < count; ++i) {
        const auto& p = neurons[static_cast<std::size_t>(i)].pos;
        grid[cellKey(cellIndex(p.x), cellIndex(p.y), cellIndex(p.z))].push_back(i);
    }
    std::unordered_set<int> joined;
    std::vector<NeuralEdge> edges;
    edges.reserve(static_cast<std::size_t>(count) * 3);
    // Stores a pair once, whichever end asks first. The lower index times the count plus the
    // higher one identifies it: 3 and 7 of 392 give 1183 in both directions.
    auto join = [&](int a, int b, bool bridge) {
        const int lo = std::min(a, b);
        const int hi = std::max(a, b);
        if (!joined.insert(lo * count + hi).second)
            return;
        edges.push_back({ lo, hi, bridge });
    };
    for (int a = 0; a < count; ++a) {
        const auto& na = neurons[static_cast<std::size_t>(a)];
        const int ix = cellIndex(na.pos.x), iy = cellIndex(na.pos.y), iz = cellIndex(na.pos.z);
        std::vector<std::pair<int, float>> candidates;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    auto cell = grid.find(cellKey(ix + dx, iy + dy, iz + dz));
                    if (cell == grid.end())
                        continue;
                    for (int b : cell->second) {
                        if (b == a)
                            continue;
                        const float d = length(minus(na.pos, neurons[static_cast<std::size_t>(b)].pos));
                        if (d < kLinkDistance)
                            candidates.emplace_back(b, d);
                    }
                }
        // Equal distances keep the order of the grid walk, so ties cannot change the network
        // between runs.
        std::ranges::stable_sort(candidates, {}, &std::pair<int, float>::second);
        const auto n = candidates.size();
        const auto k = std::min(n, static_cast<std::size_t>(nearestLimit(na.region)));
        for (std::size_t i = 0; i < k; ++i) {
            const int b = candidates[i].first;
            join(a, b, crossing(na.region, neurons[static_cast<std::size_t>(b)].region));
        }
        // Each twentieth neuron with at least six candidates may get one longer link across the
        // lobes. With 12 candidates it tries positions 4 and 5 of the sorted list and takes the
        // first that crosses.
        if (a % 20 != 0 || n < 6)
            continue;
        for (auto position : { n / 3, n / 3 + 1 }) {
            if (position >= n)
                continue;
            const int b = candidates[position].first;
            if (!crossing(na.region, neurons[static_cast<std::size_t>(b)].region))
                continue;
            join(a, b, true);
            break;
        }
    }
    return edges;
}

// Builds in the order the data needs: positions from regions, edges from positions, then the way
// back from each neuron to its edges. An edge is listed at both ends, so either neuron can send
// along it.
BrainSim::Tables buildTables()
{
    BrainSim::Tables tables;
    tables.regions = makeRegions();
    tables.neurons = placeNeurons(tables.regions);
    tables.edges = linkNeurons(tables.neurons);
    for (int e = 0; e < static_cast<int>(tables.edges.size()); ++e) {
        const auto& edge = tables.edges[static_cast<std::size_t>(e)];
        tables.neurons[static_cast<std::size_t>(edge.a)].edgeIndices.push_back(e);
        tables.neurons[static_cast<std::size_t>(edge.b)].edgeIndices.push_back(e);
    }
    for (int i = 0; i < static_cast<int>(tables.neurons.size()); ++i) {
        auto& neuron = tables.neurons[static_cast<std::size_t>(i)];
        neuron.connCount = static_cast<int>(neuron.edgeIndices.size());
        tables.regionNeuronIndices[neuron.region].push_back(i);
        if (neuron.region == kBridgeRegion)
            tables.bridgeNeuronIndices.push_back(i);
    }
    return tables;
}

// One generator per thread, so steps on different threads share no state. It is seeded from the
// system, so random sparks and tap colours differ between runs while the layout does not.
std::mt19937& systemRandom()
{
    thread_local std::mt19937 generator(std::random_device {}());
    return generator;
}

// The drive of one neuron's region by the bands: the increment, its cap, the
// blend weight toward the band's hue and that hue.
struct Drive {
    double increment;
    double cap;
    float weight;
    float hue;
};

// Picks the band a region listens to; increments grow with both overall loudness and that band. At
// loudness 1 and high energy 1, region 0 gains 0.1 a step and its hue moves 40 % toward 0.55.
// Where two bands compete the stronger sets the amount and hue, and a tie goes to the second: mid
// over bass, presence over high.
Drive driveOf(int region, const BrainSimInputs& in)
{
    const double c = in.smoothAudio;
    // At most half of the band's hue is mixed in per step, even when the levels exceed their
    // nominal 1.
    auto capped = [](double weight) { return std::min(static_cast<float>(weight), 0.5f); };
    switch (region) {
    case 0:
    case 4:
        return { 0.1 * c * in.highEnergy, 1, capped(0.4 * c * in.highEnergy), 0.55f };
    case 2:
    case 6:
        return { 0.1 * c * in.midEnergy, 1, capped(0.4 * c * in.midEnergy), 0.38f };
    case 1:
    case 3: {
        const double m = std::max(in.bassEnergy, in.midEnergy);
        return { 0.08 * c * m, 1, capped(0.3 * c * m), in.bassEnergy > in.midEnergy ? 0.03f : 0.38f };
    }
    case 5:
    case 7: {
        const double m = std::max(in.highEnergy, in.presenceEnergy);
        return { 0.08 * c * m, 1, capped(0.3 * c * m), in.highEnergy > in.presenceEnergy ? 0.55f : 0.78f };
    }
    case kBridgeRegion:
        return { 0.06 * c * in.presenceEnergy, 0.7, capped(0.35 * c * in.presenceEnergy), 0.78f };
    default:
        return { 0.12 * c * in.bassEnergy, 1, capped(0.4 * c * in.bassEnergy), 0.03f };
    }
}

} // namespace

std::uint64_t BrainRNG::next()
{
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Picks one of 2^24 + 1 evenly spaced steps, so that `hi` itself can come out. The high half of
// the product is the step number; products whose low half is under the threshold are drawn again,
// which leaves exactly 255 of the 2^32 inputs for each step and so no bias.
float BrainRNG::closed(float lo, float hi)
{
    constexpr std::uint64_t range = (1ULL << 24) + 1;
    constexpr std::uint32_t threshold = 0xFFFF01;
    auto draw = [this] { return static_cast<std::uint32_t>(next()) * range; };
    std::uint64_t m = draw();
    while (static_cast<std::uint32_t>(m) < threshold)
        m = draw();
    const auto k = static_cast<std::uint32_t>(m >> 32);
    // The last step returns `hi` itself, so rounding cannot miss the upper end.
    if (k == (1U << 24))
        return hi;
    const float unit = static_cast<float>(k) * 0x1p-24f;
    const float scaled = (hi - lo) * unit;
    return scaled + lo;
}

const BrainSim::Tables& BrainSim::tables()
{
    static const Tables built = buildTables();
    return built;
}

BrainSim::BrainSim()
{
    const auto& all = tables();
    for (int i = 0; i < neuronCount; ++i)
        colorHues[static_cast<std::size_t>(i)] = static_cast<float>(all.regions[static_cast<std::size_t>(all.neurons[static_cast<std::size_t>(i)].region)].hue);
}

// While there is room a signal is appended. Once 1200 are in flight, the new one replaces the
// signal at the ring position, which then moves on and wraps from 1199 to 0.
void BrainSim::emit(const NeuralSignal& signal)
{
    if (signalCount == signalCapacity) {
        signals[static_cast<std::size_t>(signalRingPos)] = signal;
        signalRingPos = (signalRingPos + 1) % signalCapacity;
        return;
    }
    signals[static_cast<std::size_t>(signalCount++)] = signal;
}

void BrainSim::step(BrainSim& sim, const BrainSimInputs& in)
{
    const auto& all = tables();
    const double c = in.smoothAudio;
    const double t = in.time;
    // Between 0.03 and 0.05 both the sound drive and the idle glow are active. The two waves run
    // from 0 to 1 over about 21 seconds, out of phase, so the lobes glow in turn.
    const bool idle = c < 0.05;
    const double w0 = idle ? 0.5 + 0.5 * std::sin(0.3 * t + 2.199114857512855) : 0;
    const double w1 = idle ? 0.5 + 0.5 * std::sin(0.3 * t) : 0;

    for (int i = 0; i < neuronCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const auto& neuron = all.neurons[index];
        double& a = sim.activations[index];
        float& hue = sim.colorHues[index];
        if (c > 0.03) {
            a = std::min(a + 0.1 * c * c, 1.0);
            const auto drive = driveOf(neuron.region, in);
            // The cap also pulls down: a Bridge neuron above 0.7 is brought back to 0.7 here.
            a = std::min(a + drive.increment, drive.cap);
            hue = drive.hue * drive.weight + (1.0f - drive.weight) * hue;
        }
        // A neuron at 0.35 or more fires along its edges and keeps a quarter of its activation.
        // The timer is first lowered later in this same step, so the neuron can fire again six
        // steps on at the earliest.
        if (a >= 0.35 && sim.refractoryTimers[index] <= 0) {
            sim.refractoryTimers[index] = 6;
            for (int e : neuron.edgeIndices) {
                const auto& edge = all.edges[static_cast<std::size_t>(e)];
                sim.emit({ e, 0, std::min(a * 0.78, 1.0), edge.a == i, edge.bridge, static_cast<double>(hue) });
            }
            a *= 0.25;
        }
    }

    // Compacts the array in place: survivors are written at or before the slot being read, so no
    // unread signal is overwritten. Signals fired above already move in this step.
    int survivors = 0;
    for (int s = 0; s < sim.signalCount; ++s) {
        auto signal = sim.signals[static_cast<std::size_t>(s)];
        // In silence a signal takes about 25 steps to cross, at full loudness 16. Over 25 steps an
        // ordinary one keeps about 53 % of its strength, a bridge one about 78 %.
        signal.progress += 0.025 * c * c + 0.04;
        signal.strength *= signal.isBridge ? 0.99 : 0.975;
        // Arrival is tested before the faintness limit, so a signal that reaches the far end
        // delivers whatever strength it has left. The target gains 45 % of it and takes half of
        // its hue.
        if (signal.progress >= 1) {
            const auto& edge = all.edges[static_cast<std::size_t>(signal.edgeIdx)];
            const auto target = static_cast<std::size_t>(signal.forward ? edge.b : edge.a);
            sim.activations[target] = std::min(sim.activations[target] + 0.45 * signal.strength, 1.0);
            sim.colorHues[target] = static_cast<float>(0.5 * signal.freqHue + 0.5 * static_cast<double>(sim.colorHues[target]));
            continue;
        }
        if (signal.strength > 0.02)
            sim.signals[static_cast<std::size_t>(survivors++)] = signal;
    }
    sim.signalCount = survivors;
    // Keeps the ring position from pointing past the live signals: with 300 survivors, a position
    // of 700 becomes 300.
    if (sim.signalRingPos >= survivors)
        sim.signalRingPos = survivors % signalCapacity;

    for (int k = 0; k < neuronCount; ++k) {
        const auto index = static_cast<std::size_t>(k);
        const int region = all.neurons[index].region;
        double& a = sim.activations[index];
        a *= 0.95;
        if (a < 0.003)
            a = 0;
        if (sim.refractoryTimers[index] > 0)
            --sim.refractoryTimers[index];
        if (region == kBridgeRegion)
            a = std::min(a, 0.6);
        sim.colorHues[index] = 0.005f * static_cast<float>(all.regions[static_cast<std::size_t>(region)].hue) + 0.995f * sim.colorHues[index];
        // Set after the fade, on every fourth neuron, and only as a floor. At most 0.08, it stays
        // far below the firing level, so the idle glow alone sends no signals.
        if (idle && k % 4 == 0) {
            if (isHLobe(region) && w1 > 0.4)
                a = std::max(a, 0.08 * w1);
            if (isALobe(region) && w0 > 0.4)
                a = std::max(a, 0.08 * w0);
        }
    }

    // True during the first thirtieth of a second of each five seconds of the visual's clock, with
    // or without sound. A random Bridge neuron at 0.1 rises to 0.4, enough to fire in the next
    // step if its timer has run out; one at 0 reaches 0.3 and does not.
    if (std::fmod(30 * t, 150) < 1 && !all.bridgeNeuronIndices.empty()) {
        std::uniform_int_distribution<std::size_t> pick(0, all.bridgeNeuronIndices.size() - 1);
        auto& a = sim.activations[static_cast<std::size_t>(all.bridgeNeuronIndices[pick(systemRandom())])];
        a = std::min(a + 0.3, 0.5);
    }
}

// Turns around the vertical axis, then the horizontal one; points with greater depth are spread
// further from the middle. Smaller y lands higher on screen. An 800 by 560 view at zoom 1 has its
// middle at (400, 280) and a scale of 308.
Projected project(const Float3& position, const BrainView& view)
{
    const auto yaw = static_cast<float>(view.yaw);
    const auto pitch = static_cast<float>(view.pitch);
    const float x1 = position.x * std::cos(yaw) - position.z * std::sin(yaw);
    const float z1 = position.x * std::sin(yaw) + position.z * std::cos(yaw);
    const float y2 = position.y * std::cos(pitch) - z1 * std::sin(pitch);
    const float z2 = z1 * std::cos(pitch) + position.y * std::sin(pitch);
    const float f = 1 + 0.3f * z2;
    const auto scale = static_cast<float>(std::min(view.width, view.height) * 0.55 * view.zoom);
    return { static_cast<float>(view.width / 2) + x1 * f * scale, static_cast<float>(view.height / 2) + y2 * f * scale, z2 };
}

// Needs the view the picture was drawn with, or the tap hits other neurons than those under it.
// The gain falls evenly with distance: 0.8 at the centre, 0.6 at 20 points, nothing from 80 on.
void fireBurst(BrainSim& sim, double x, double y, const BrainView& view)
{
    constexpr double reach = 80;
    const auto& all = BrainSim::tables();
    std::uniform_real_distribution<float> redOrange(0, 0.12f);
    for (int i = 0; i < BrainSim::neuronCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const auto at = project(all.neurons[index].pos, view);
        const double d = std::hypot(at.x - x, at.y - y);
        if (d >= reach)
            continue;
        sim.activations[index] = std::min(sim.activations[index] + 0.8 * (1 - d / reach), 1.0);
        sim.colorHues[index] = redOrange(systemRandom());
    }
}

} // namespace kiv::memory
