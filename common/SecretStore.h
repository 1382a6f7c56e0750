// Where secrets (FTP passwords, cloud tokens) are kept: the desktop keyring (Secret Service through
// qtkeychain) when one answers on the session bus; otherwise nowhere here, and the caller falls back
// to its enciphered setting in the private settings file.
#pragma once

#include <optional>
#include <string>

namespace qp {

class TSecretStore {
 public:
  virtual ~TSecretStore() = default;
  virtual bool Available() = 0;
  virtual bool Write(const std::string& Key, const std::string& Secret) = 0;
  virtual std::optional<std::string> Read(const std::string& Key) = 0;
  virtual void Remove(const std::string& Key) = 0;
};

// The store in use: the keyring store unless a test put another one in place.
TSecretStore& SecretStore();
// Replaces the store (nullptr: back to the keyring store). Not owned.
void SetSecretStore(TSecretStore* Store);

// The keyring store; Available() asks the session bus once whether a Secret Service
// ("org.freedesktop.secrets") is there or can be started.
TSecretStore& KeyringStore();

}  // namespace qp
