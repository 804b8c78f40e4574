// The seam cases: one set of GoogleTest cases written against
// vornalis::Platform, built twice: once over the in-memory fake and once over
// win32.cpp run under Wine. Each build supplies MakeEnvironment(); where the
// two answer alike, the fake tells the truth about Windows for what the
// plug-in relies on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace vornalis::seam {

// What a case needs besides the platform: a fresh writable directory, the few
// set-up steps the platform does not offer, and a way to see the console.
class Environment {
 public:
  // What answers behind the platform. The cases hold for all three, but for the
  // few that assert what one system does and another does not: those are
  // skipped, with their reason, where the behaviour differs.
  enum class System { Fake, Wine, Windows };

  virtual ~Environment() = default;
  virtual System Underneath() const = 0;
  virtual Platform& Seam() = 0;
  // A directory of this case's own, ending with a backslash.
  virtual std::string Directory() const = 0;
  virtual void MakeDirectory(const std::string& path) = 0;
  virtual void MakeReadOnly(const std::string& path) = 0;
  // SetFileAttributesA, with its values (0x2 hidden, 0x4 system).
  virtual void SetAttributes(const std::string& path, std::uint32_t attributes) = 0;
  // A drive root that does not exist.
  virtual std::string MissingRoot() const = 0;
  // The root of a fixed drive: the one Windows stands on ("C:\" on the fake).
  virtual std::string FixedRoot() const = 0;
  // A module that loads, and a name it exports.
  virtual std::string ExistingModule() const = 0;
  virtual std::string ExportedName() const = 0;
  // Sets a variable of the process's environment (SetEnvironmentVariableA);
  // a null value removes it.
  virtual void SetVariable(const std::string& name, const char* value) = 0;
  // Everything Console wrote between the two calls.
  virtual void BeginConsoleCapture() = 0;
  virtual std::string EndConsoleCapture() = 0;
};

// One fresh environment per case; defined by each build of the suite.
std::unique_ptr<Environment> MakeEnvironment();

}  // namespace vornalis::seam
