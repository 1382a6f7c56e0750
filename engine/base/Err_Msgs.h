// Message ids of the engine and their English texts, and the engine's exception class.
// The ids are an interface: handlers of OnError compare against them.
#pragma once

#include <stdexcept>
#include <string>

// Ids the component base and the run drivers report themselves; other ids are used by number.
inline constexpr int ERR_FILE_IS_DIRECTORY = 25110;
inline constexpr int ERR_WRITING_FILE = 25136;
inline constexpr int ERR_UNSUPPORTED_ATTR_OVERWRITE = 25137;
inline constexpr int ERR_CLOSING_FILE = 25142;
inline constexpr int ERR_CREATING_DIR = 25150;
inline constexpr int ERR_CRC_CHECK = 25151;
inline constexpr int ERR_INVALID_DIRECTORY = 25158;
inline constexpr int ERR_DISK_FULL = 25160;
inline constexpr int ERR_FILE_NOT_FOUND = 25192;
inline constexpr int ERR_OPENING_FILE = 25235;
inline constexpr int ERR_INVALID_FILE_NAME = 25245;
inline constexpr int ERR_MAX_VOLUMES = 25251;
inline constexpr int ERR_ACCESS_PERMISSIONS = 25274;
inline constexpr int ERR_REGISTRY_PERMISSIONS = 25275;
inline constexpr int ERR_REQUIRED_EVENT = 25277;
inline constexpr int ERR_UNKNOWN = 25355;
inline constexpr int ERR_USER_CANCELED = 25443;
inline constexpr int ERR_INVALID_PASSWORD = 26517;
inline constexpr int ERR_PASSWORD_FAILED = 26522;

// The English text of a message id; an id outside the table gives the text of 25355.
std::string LoadEngineMessage(int Id);

// True when the table holds the id.
bool HasEngineMessage(int Id);

// The engine's exception: its message is the table text of the id.
class E_RAISE : public std::runtime_error {
 public:
  explicit E_RAISE(int Id) : std::runtime_error(LoadEngineMessage(Id)) {}
  explicit E_RAISE(const std::string& Message) : std::runtime_error(Message) {}
};
