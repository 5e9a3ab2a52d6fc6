#pragma once

namespace kiv::brain {

// What the tools of a family can do on the user's behalf. Who may be offered
// a tool follows from this, never from its name; a tool registered without
// one is unclassified, and only those asking for every class get it.
enum class ToolCapability {
    unclassified,
    // Recalls what the assistant itself remembers of the user's conversations.
    recallsMemory,
    // Looks things up outside the machine and touches nothing on it.
    looksUp,
    // Makes pictures, music or video into the assistant's own stores.
    makesContent,
    // Reads the user's mail, contacts, calendar, notes, files, clipboard or screen.
    readsUserData,
    // Types, clicks, opens, speaks or shows things on the user's desktop.
    actsOnDesktop,
    // Starts programs on the user's machine or changes its repositories.
    runsPrograms,
    // Starts or queues coding agents and background work.
    startsAgents,
    // Sends mail or messages in the user's name.
    sendsMessages,
    // Changes the program's apps and settings.
    changesSettings,
};

} // namespace kiv::brain
