import QtQuick

// The welcome and the two ticks, terms and privacy, that let the flow go
// on. The ticks live only as long as the step is shown.
OnboardingCard {
    id: step

    required property QtObject flow
    required property string stepName
    // Opens the legal pages.
    required property QtObject coordinator
    // Why the last legal page did not open.
    property string linkNote: ""

    title: "Welcome to Kiv."
    subtitle: "Built for you, not for us."

    Column {
        width: parent.width
        spacing: 22

        Text {
            width: parent.width
            text: "Kiv runs on your hardware. Mods you build belong to you. The honest version of what leaves the box is coming up in a moment."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 15
            lineHeightMode: Text.FixedHeight
            lineHeight: font.pixelSize * 1.2 + 4
            color: Qt.rgba(1, 1, 1, 0.78)
        }
        Text {
            width: parent.width
            text: "This is beta software. Things will break. We'll fix them."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 14
            color: Qt.rgba(1, 1, 1, 0.5)
        }
        Column {
            topPadding: 6
            spacing: 12

            OnboardingCheckBox {
                id: terms
                objectName: "kiv.onboarding.legal.terms"
                text: "I agree to the"
                linkLabel: "Terms of Service"
                onLinkActivated: step.linkNote = step.coordinator.openLink(step.coordinator.termsURL)
            }
            OnboardingCheckBox {
                id: privacy
                objectName: "kiv.onboarding.legal.privacy"
                text: "I've read the"
                linkLabel: "Privacy Policy"
                onLinkActivated: step.linkNote = step.coordinator.openLink(step.coordinator.privacyURL)
            }
        }
        Text {
            objectName: "kiv.onboarding.legal.linkNote"
            width: parent.width
            visible: step.linkNote !== ""
            text: step.linkNote
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: Qt.rgba(1, 0.82, 0.55, 1)
        }
    }

    footer: PrimaryOnboardingButton {
        objectName: "kiv.onboarding." + step.stepName + ".button"
        label: "Continue"
        isEnabled: terms.checked && privacy.checked
        onActivated: step.flow.advance()
    }
}
