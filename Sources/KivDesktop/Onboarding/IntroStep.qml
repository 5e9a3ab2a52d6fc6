import QtQuick

// The explainer, workbench and dock introductions: a card of three beats
// and a button that moves the flow on.
OnboardingCard {
    id: step

    required property QtObject flow
    required property string stepName
    // The state's card of this step: title, subtitle, button, beats.
    required property var card

    title: card.title
    subtitle: card.subtitle

    Column {
        width: parent.width
        spacing: 22

        Repeater {
            model: step.card.beats
            delegate: ExplainerBeat {
                required property var modelData
                width: parent.width
                icon: modelData.icon
                title: modelData.title
                body: modelData.body
            }
        }
    }

    footer: PrimaryOnboardingButton {
        objectName: "kiv.onboarding." + step.stepName + ".button"
        label: step.card.button
        onActivated: step.flow.advance()
    }
}
