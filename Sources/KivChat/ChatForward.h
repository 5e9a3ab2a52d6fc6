#pragma once

// The chat session's view model, declared for the headers of other rooms
// that only point at it.
namespace kiv::chat {
class ChatViewModel;
}
