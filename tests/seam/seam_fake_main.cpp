// The seam cases over the in-memory fake, set up like a fresh Wine prefix:
// C: a fixed NTFS drive with an empty label, no other drive the cases ask
// about, kernel32.dll loadable.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/fake/fake_platform.h"
#include "tests/seam/seam_cases.h"

namespace vornalis::seam {
namespace {

// Only lends the export an address to be looked up; it returns nothing, so calling it through
// GetTickCount's real signature would give no tick count.
void ExportedForTheCases() {}

// Owns one FakePlatform, so the set-up steps and the calls a case makes through Seam() act on the
// same state, and nothing carries over to the next case's environment.
class FakeEnvironment final : public Environment {
 public:
  FakeEnvironment() {
    fake::FakeDrive c;
    c.Type = kDriveFixed;
    c.Serial = 0x43000000;
    c.FreeClusters = 20379678;
    c.TotalClusters = 66053021;
    Fake_.AddDrive("C:\\", c);
    Fake_.MakeDirectory("C:\\seam");
    Fake_.AddModule("kernel32.dll", {{"GetTickCount", &ExportedForTheCases}});
  }

  System Underneath() const override { return System::Fake; }
  Platform& Seam() override { return Fake_; }
  std::string Directory() const override { return "C:\\seam\\"; }
  void MakeDirectory(const std::string& path) override { Fake_.MakeDirectory(path); }
  void MakeReadOnly(const std::string& path) override { Fake_.SetReadOnly(path, true); }
  // Replaces all three flags instead of adding to them: 0x2 sets hidden and clears read-only (0x1)
  // and system, even after MakeReadOnly. Other bits are dropped.
  void SetAttributes(const std::string& path, std::uint32_t attributes) override {
    Fake_.SetReadOnly(path, (attributes & 0x1) != 0);
    Fake_.SetHidden(path, (attributes & fake::kFileAttributeHidden) != 0);
    Fake_.SetSystem(path, (attributes & fake::kFileAttributeSystem) != 0);
  }
  std::string MissingRoot() const override { return "Q:\\"; }
  std::string FixedRoot() const override { return "C:\\"; }
  std::string ExistingModule() const override { return "kernel32.dll"; }
  std::string ExportedName() const override { return "GetTickCount"; }
  void SetVariable(const std::string& name, const char* value) override {
    // Null removes the variable; an empty string still goes to SetEnvironment.
    if (value == nullptr) {
      Fake_.UnsetEnvironment(name);
    } else {
      Fake_.SetEnvironment(name, value);
    }
  }
  // Marks the current length and clears nothing: with 10 characters already written and 5 more to
  // come, EndConsoleCapture returns substr(10), those 5.
  void BeginConsoleCapture() override { ConsoleStart_ = Fake_.ConsoleText().size(); }
  std::string EndConsoleCapture() override { return Fake_.ConsoleText().substr(ConsoleStart_); }

 private:
  fake::FakePlatform Fake_;
  std::size_t ConsoleStart_ = 0;
};

}  // namespace

std::unique_ptr<Environment> MakeEnvironment() { return std::make_unique<FakeEnvironment>(); }

}  // namespace vornalis::seam

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
