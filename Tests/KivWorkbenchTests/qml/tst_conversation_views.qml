import QtQuick
import QtTest
import Kiv.Theme
import Kiv.Workbench

// The input row's level meter over a band source set by hand.
Item {
    id: root
    width: 200
    height: 100
    ThemeEnvironment.theme: blackTheme

    Theme { id: blackTheme; mode: "black" }
    QtObject {
        id: bandSource
        property var levels: []
        function bands() { return levels }
    }
    Component {
        id: meterComponent
        MicWaveform { width: 36; height: 16; source: bandSource }
    }

    TestCase {
        name: "MicWaveform"
        when: windowShown

        function test_barsAreTwoPointsUntilLevelsComeAndNeverTallerThanTheMeter() {
            bandSource.levels = []
            var meter = createTemporaryObject(meterComponent, root)
            for (var i = 0; i < 4; ++i)
                compare(findChild(meter, "meterBar_" + i).height, 2)
            bandSource.levels = [1.0, 0.5, 0, 0.05]
            tryCompare(findChild(meter, "meterBar_0"), "height", 16)
            tryVerify(function () { return Math.abs(findChild(meter, "meterBar_1").height - 11.2) < 0.01 })
            compare(findChild(meter, "meterBar_2").height, 2)
            tryCompare(findChild(meter, "meterBar_3"), "height", 2)
        }
    }
}
