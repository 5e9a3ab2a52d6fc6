// The seeded layouts are the same in every process: two runs of this binary
// each write the Murmuration flock and the Synapse graph they start from,
// and the two writings are equal to the bit.

#include "RendererTestSupport.h"

#include "KivOrbRenderers/MurmurationOrbRenderer.h"
#include "KivOrbRenderers/SynapseOrbRenderer.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <bit>

using namespace kiv::orbs;
using namespace kiv::orbs::test;

namespace {

// Names the environment variable by which the parent run tells its child where to write the
// layouts.
constexpr const char* kLayoutFileVariable = "KIV_ORB_LAYOUT_FILE";

// Writes the bit pattern in hexadecimal, not a rounded decimal, so a difference in the last bit
// shows. The space after each value is what the count in the second test relies on.
void write(QByteArray& out, double value)
{
    out += QByteArray::number(static_cast<qulonglong>(std::bit_cast<std::uint64_t>(value)), 16);
    out += ' ';
}

QByteArray layouts()
{
    QByteArray out;
    OrbAnimationOf<MurmurationOrbRenderer> flock({});
    // The flock is read after the orb has appeared; the Synapse nodes below are read from a newly
    // built state.
    flock.appear();
    for (const auto& boid : *flock.state().boids)
        for (double value : { boid.p.x, boid.p.y, boid.p.z, boid.v.x, boid.v.y, boid.v.z })
            write(out, value);
    out += '\n';
    OrbAnimationOf<SynapseOrbRenderer> synapse({});
    for (const auto& node : synapse.state().nodes)
        for (double value : { node.x, node.y, node.z })
            write(out, value);
    for (const auto& edge : SynapseOrbRenderer::graph().edges) {
        // The two ends of an edge are widened to double, so they go through the same writer as the
        // length.
        write(out, edge.a);
        write(out, edge.b);
        write(out, edge.length);
    }
    return out;
}

} // namespace

// Does the child's work, yet also passes in an ordinary run, where it writes to a temporary
// directory of its own.
TEST(ParticleOrbsOneRun, WritesTheFlockAndTheGraphItsOrbsShow)
{
    QTemporaryDir own;
    auto path = qEnvironmentVariableIsSet(kLayoutFileVariable) ? qEnvironmentVariable(kLayoutFileVariable) : own.filePath("layouts");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    auto written = layouts();
    EXPECT_EQ(file.write(written), written.size());
}

TEST(ParticleOrbsAcrossRuns, TheFlockAndTheGraphAreTheSameInTwoRunsOfTheProgram)
{
    QTemporaryDir dir;
    std::vector<QByteArray> runs;
    for (int run = 0; run < 2; ++run) {
        auto path = dir.filePath(QStringLiteral("run-%1").arg(run));
        QProcess child;
        auto environment = QProcessEnvironment::systemEnvironment();
        // The child inherits the whole environment with this one entry added, and each run gets
        // its own file.
        environment.insert(QString::fromLatin1(kLayoutFileVariable), path);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter picks the writing test and leaves this one out; otherwise each child would
        // start children of its own.
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=ParticleOrbsOneRun.*") });
        ASSERT_TRUE(child.waitForFinished(120000)) << "the run did not end";
        ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        runs.push_back(file.readAll());
    }
    // Guards against two equal but empty or shortened files: 220 boids of 6 values, 42 nodes of 3
    // and 77 edges of 3 make 1320 + 126 + 231 = 1677 spaces, and the count must be above 1676.
    ASSERT_GT(runs[0].count(' '), 220 * 6 + 42 * 3 + 77 * 3 - 1);
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[0], layouts()) << "and this run starts from them too";
}
