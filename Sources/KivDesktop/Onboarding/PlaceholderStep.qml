import QtQuick

// A step whose own screen is not part of this build: its name and a way on.
OnboardingCard {
    id: step

    required property QtObject flow
    required property string stepName
    required property string stepTitle

    objectName: "kiv.onboarding.placeholder"
    title: stepTitle

    footer: PrimaryOnboardingButton {
        objectName: "kiv.onboarding." + step.stepName + ".button"
        label: "Continue"
        onActivated: step.flow.advance()
    }
}
