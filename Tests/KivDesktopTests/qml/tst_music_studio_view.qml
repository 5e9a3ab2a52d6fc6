import QtQuick
import QtTest
import Kiv.MusicStudio

Item {
    id: root
    width: 1100
    height: 720

    MusicStudioViewModel { id: studio }

    MusicStudioView {
        id: view
        anchors.fill: parent
        model: studio
    }

    TestCase {
        name: "MusicStudioView"
        when: windowShown

        function white(item, opacity) {
            fuzzyCompare(item.color.r, 1, 0.01)
            fuzzyCompare(item.color.a, opacity, 0.01)
        }

        function test_atRestTheFirstStepIsCurrentEverywhere() {
            compare(studio.currentStep, 0)
            compare(findChild(view, "kiv.studio.stepNumber.0").color, Qt.color("#30d158"))
            white(findChild(view, "kiv.studio.stepNumber.1"), 0.6)
            for (var row = 0; row < 6; ++row) {
                var first = findChild(view, "kiv.studio.cell." + row + ".0")
                compare(first.border.width, 2, "row " + row)
                fuzzyCompare(first.border.color.a, 0.95, 0.01)
                compare(findChild(view, "kiv.studio.cell." + row + ".4").border.width, 1)
                fuzzyCompare(findChild(view, "kiv.studio.cell." + row + ".4").border.color.a, 0.22, 0.01)
                fuzzyCompare(findChild(view, "kiv.studio.cell." + row + ".5").border.color.a, 0.08, 0.01)
            }
        }

        function test_theDeepBassKitSelectsTheKickAndShowsItsValues() {
            mouseClick(findChild(view, "kiv.studio.trackButton.3"))
            verify(findChild(view, "kiv.studio.trackButton.3").selected)
            compare(findChild(view, "kiv.studio.strip.name").text, "Hats")
            compare(findChild(view, "kiv.studio.strip.kind").text, "Hat")
            mouseClick(findChild(view, "kiv.studio.kit"))
            compare(studio.status, "Deep house kit loaded")
            verify(findChild(view, "kiv.studio.trackButton.0").selected)
            verify(!findChild(view, "kiv.studio.trackButton.3").selected)
            compare(findChild(view, "kiv.studio.strip.name").text, "Kick")
            compare(["Sub", "Cutoff", "Drive", "Swing"].map(title => findChild(view, "kiv.studio.value." + title).text), ["0.93", "0.37", "0.62", "0.11"])
            compare(findChild(view, "kiv.studio.tempo").text, "124 BPM")
            compare(findChild(view, "kiv.studio.bpmMeter").text, "124")
        }

        function test_aMutedRowDimsItsNameAndStepsAndOffersUnmute() {
            var mute = findChild(view, "kiv.studio.mute.1")
            compare(mute.help, "Mute")
            var on = findChild(view, "kiv.studio.cell.1.3")
            fuzzyCompare(on.color.a, 0.95, 0.01)
            mouseClick(mute)
            compare(mute.help, "Unmute")
            compare(mute.name, "speaker.slash.fill")
            white(findChild(view, "kiv.studio.rowName.1"), 0.28)
            white(findChild(view, "kiv.studio.rowName.2"), 0.76)
            fuzzyCompare(on.color.a, 0.26, 0.01)
            mouseClick(mute)
            compare(mute.help, "Mute")
        }

        function test_aCellTogglesItsStepAndItsHelp() {
            var cell = findChild(view, "kiv.studio.cell.0.1")
            compare(cell.help, "Enable step")
            mouseClick(cell)
            compare(cell.on, true)
            compare(cell.help, "Disable step")
            mouseClick(cell)
            compare(cell.on, false)
        }
    }
}
