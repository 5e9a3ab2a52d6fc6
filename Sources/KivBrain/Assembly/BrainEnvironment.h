#pragma once

#include "KivBrain/Chat/Policy/DailyChatSpendCap.h"
#include "KivBrain/Models/AnthropicClient.h"
#include "KivBrain/Models/OllamaManager.h"

#include <optional>
#include <string>

namespace kiv::brain {

// The environment as the brain saw it when it was made; nothing below the
// composition root reads these variables again.
struct BrainEnvironment {
    static constexpr std::string_view cloudKeyName = cloudAPIKeyVariableName;

    // ANTHROPIC_API_KEY when the variable exists, also when empty.
    std::optional<std::string> cloudAPIKeyVariable;
    // KIV_BIND_HOST, else every interface.
    std::string bindHost;
    // KIV_GATEWAY_TOKEN, else nothing.
    std::optional<std::string> gatewayToken;
    // HOME, else the account's home folder.
    std::string homeDirectory;
    // KIV_MODHOST_BINARY: the module host program, when not beside this one.
    std::optional<std::string> modhostBinary;
    // KIV_SHELL_ALLOW when set: the shell tool's switch when no confirmer is installed.
    std::optional<std::string> shellAllow;
    // KIV_PAIRING_ATTESTATION_KEY_FILE: the companion app's attestation key.
    std::optional<std::string> pairingAttestationKeyFile;
    // KIV_MESH_DISCOVERY_DIR: a folder where programs on this machine
    // announce their mesh nodes to each other, in place of avahi-daemon.
    std::optional<std::string> meshDiscoveryDirectory;
    // KIV_SETUP_BRAIN_BIN_DIR: the folder of llama.cpp's programs that run
    // the small setup model, when not where the desktop installs them.
    std::optional<std::string> setupBrainBinDirectory;
    // KIV_DAILY_CHAT_BUDGET_USD as the spend cap reads it.
    double dailyChatBudgetUSD { chat::ChatSpendCap::kDefaultBudgetUSD };

    static BrainEnvironment read();
};

// Where the model servers answer; tests point both at local fakes.
struct ModelEndpoints {
    std::string ollamaBaseURL { OllamaManager::kDefaultBaseURL };
    AnthropicClientOptions messagesAPI {};
};

} // namespace kiv::brain
