import QtQuick
import Kiv.Settings

// The optional Claude Code connection for the coding agent: the guided
// setup of the Zuraziru settings, which moves the flow on once it reports
// a working connection, and a way to leave it for later.
OnboardingCard {
    id: step

    required property QtObject flow
    required property string stepName
    // Holds the maker of the embedded setup.
    required property QtObject coordinator

    title: "Power-up: Claude Code."
    subtitle: "Optional. Connect your Claude subscription to run local AI agents. Skip if you're not sure — you can set this up later in Settings → Zuraziru."

    ClaudeCodeSetupView {
        objectName: "kiv.onboarding.zuraziruSetup.setup"
        width: Math.min(480, parent.width)
        factory: step.coordinator.codingToolSetup
        showHeading: false
        onComplete: step.flow.advance()
    }

    footer: PlainOnboardingLink {
        objectName: "kiv.onboarding.zuraziruSetup.skip"
        font.pixelSize: 14
        text: "Skip — set up later"
        onActivated: step.flow.advance()
    }
}
