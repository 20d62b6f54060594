// The test-facing side of the host's name-value settings.
#include <cstring>

#include "minihost/format.h"
#include "minihost/state.h"

namespace minihost {

// The ASCII text is widened through from_utf8 and stored as a text setting, like the UTF-16
// overload.
void MiniHost::setText(const std::string& name, const std::string& ascii) { setText(name, from_utf8(ascii)); }

void MiniHost::setText(const std::string& name, const std::u16string& text) {
  // Text is held as its UTF-16 code units copied byte for byte, two bytes each in the machine's
  // order; an empty text leaves an empty vector and skips the copy.
  std::vector<uint8_t> bytes(text.size() * 2);
  if (!bytes.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
  // The key is upper_ascii of the name, so names differing only in ASCII case share one entry;
  // storing again replaces both type and bytes.
  s_->settings[upper_ascii(name)] = {NV_TEXT, std::move(bytes)};
}

void MiniHost::setLong(const std::string& name, int64_t value) {
  // A long, like a double below, is held as its eight raw bytes.
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  s_->settings[upper_ascii(name)] = {NV_LONG, std::move(bytes)};
}

void MiniHost::setDouble(const std::string& name, double value) {
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  s_->settings[upper_ascii(name)] = {NV_DOUBLE, std::move(bytes)};
}

void MiniHost::eraseSetting(const std::string& name) { s_->settings.erase(upper_ascii(name)); }

bool MiniHost::hasSetting(const std::string& name) const { return s_->settings.count(upper_ascii(name)) != 0; }

std::optional<int32_t> MiniHost::settingType(const std::string& name) const {
  auto it = s_->settings.find(upper_ascii(name));
  if (it == s_->settings.end()) return std::nullopt;
  return it->second.type;
}

std::u16string MiniHost::textSetting(const std::string& name) const {
  auto it = s_->settings.find(upper_ascii(name));
  // A missing setting and one of another type both give an empty text, the same as an empty text
  // setting; settingType or hasSetting tells them apart.
  if (it == s_->settings.end() || it->second.type != NV_TEXT) return {};
  std::u16string text(it->second.bytes.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), it->second.bytes.data(), text.size() * 2);
  return text;
}

int64_t MiniHost::longSetting(const std::string& name) const {
  auto it = s_->settings.find(upper_ascii(name));
  // A missing setting and one of another type both give 0.
  if (it == s_->settings.end() || it->second.type != NV_LONG) return 0;
  int64_t v;
  std::memcpy(&v, it->second.bytes.data(), 8);
  return v;
}

double MiniHost::doubleSetting(const std::string& name) const {
  auto it = s_->settings.find(upper_ascii(name));
  if (it == s_->settings.end() || it->second.type != NV_DOUBLE) return 0.0;
  double v;
  std::memcpy(&v, it->second.bytes.data(), 8);
  return v;
}

void MiniHost::failSettingRead(const std::string& name, uint32_t status, int count) {
  // A later call for the same name replaces the earlier failure and its count.
  s_->readFailures[upper_ascii(name)] = {status, count};
}

void MiniHost::failSettingStore(const std::string& name, uint32_t status, int count) {
  s_->storeFailures[upper_ascii(name)] = {status, count};
}

void MiniHost::setWrongTypeStatus(uint32_t status) { s_->wrongTypeStatus = status; }
void MiniHost::reportFullTextSize(bool on) { s_->fullTextSize = on; }
const std::vector<SettingAccess>& MiniHost::settingAccesses() const { return s_->settingAccesses; }

}  // namespace minihost
