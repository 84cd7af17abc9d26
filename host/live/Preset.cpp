#include "host/live/Preset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "host/TapTempo.h"

namespace qor {

namespace {

// Ordered, so a preset lists its plugins' parameters in the order the plugin reports them.
using Json = nlohmann::ordered_json;

constexpr const char* kVersionKey = "qor-live preset";
// Far above any preset; a larger file is not one, and is not read into memory.
constexpr off_t kLargestFile = 16 << 20;
// A preset is four levels deep (the preset, its chain, a plugin, its parameters); a file nested
// deeper is refused while it is read, before anything walks it.
constexpr size_t kDeepestNesting = 8;
// How many names a note lists before it only counts the rest, and how many refused values of one
// plugin are noted each on a line of its own.
constexpr size_t kNamesListed = 3;
constexpr size_t kRefusalsListed = 8;

// An exception's message as one line, without nlohmann's "[json.exception.parse_error.101] ".
std::string oneLine(const char* what) {
    std::string text = what;
    if (text.rfind("[json.exception.", 0) == 0) {
        const size_t close = text.find("] ");
        if (close != std::string::npos) text.erase(0, close + 2);
    }
    for (char& c : text) {
        // The cast keeps the bytes of UTF-8 text intact: where char is signed they are negative
        // and would count as below 0x20.
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    return text;
}

// A float as the JSON number that reads back as it: 0.3f is written 0.3, not 0.30000001192092896.
double jsonNumber(float value) {
    return std::strtod(ParameterTable::numberText(value).c_str(), nullptr);
}

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

// A name as a message shows it: at most `limit` bytes, cut between UTF-8 characters.
std::string clipped(const std::string& name, size_t limit = 60) {
    if (name.size() <= limit) return name;
    size_t end = limit - 3;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end) + "...";
}

// A preset's value for `info`, checked as --param checks one. False with the reason in `why`.
bool resolvePresetValue(const ParameterInfo& info, const PresetValue& value, float& resolved, std::string& why) {
    std::string text = value.word;
    if (!value.isWord) {
        // A number beyond any float fits no parameter, and converting it is undefined.
        if (!std::isfinite(value.number) || std::fabs(value.number) > double(FLT_MAX)) {
            char number[64];
            std::snprintf(number, sizeof number, "%g", value.number);
            why = info.name + "=" + number + " is out of range; " + info.name + " takes " +
                  ParameterTable::rangeText(info);
            return false;
        }
        text = ParameterTable::numberText(float(value.number));
    }
    return ParameterTable::resolveValue(info, text, resolved, why);
}

// A value as a short piece of text for a message: at most 40 bytes.
std::string shown(const Json& value) {
    return clipped(oneLine(value.dump(-1, ' ', false, Json::error_handler_t::replace).c_str()), 40);
}

// Builds the document from nlohmann's SAX events. Unlike its own parser for ordered objects,
// which searches an object's keys for every key it adds, this collects an object's members as
// they come and looks for repeated keys once, when the object closes, so a large file reads in
// linear time; it stops at the first level deeper than kDeepestNesting. A key given twice keeps
// its first place and its last value.
class PresetReader : public nlohmann::json_sax<Json> {
public:
    explicit PresetReader(Json& root) : root_(root) {}

    bool null() override { return place(Json()); }
    bool boolean(bool value) override { return place(Json(value)); }
    bool number_integer(number_integer_t value) override { return place(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return place(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return place(Json(value)); }
    bool string(string_t& value) override { return place(Json(std::move(value))); }
    bool binary(binary_t&) override { return false; } // never in JSON text
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        levels_.back().members.emplace_back(std::move(name), Json());
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error_ = "not JSON: " + oneLine(e.what());
        return false;
    }

    const std::string& error() const { return error_; }

private:
    struct Level {
        Json* container;
        std::vector<std::pair<std::string, Json>> members; // an object's, until it closes
    };

    Json* put(Json&& value) {
        if (levels_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Level& top = levels_.back();
        if (top.container->is_array()) {
            top.container->push_back(std::move(value));
            return &top.container->back();
        }
        top.members.back().second = std::move(value);
        return &top.members.back().second;
    }
    bool place(Json&& value) {
        put(std::move(value));
        return true;
    }
    bool open(Json&& container) {
        if (levels_.size() >= kDeepestNesting) {
            error_ = "not a qor-live preset: it is nested deeper than " + std::to_string(kDeepestNesting) + " levels";
            return false;
        }
        levels_.push_back(Level{put(std::move(container)), {}});
        return true;
    }
    bool close() {
        Level& top = levels_.back();
        if (top.container->is_object()) {
            auto& members = top.members;
            // The first place of each key, and the members that repeat an earlier key.
            std::unordered_map<std::string_view, size_t> first;
            first.reserve(members.size());
            std::vector<bool> repeated(members.size(), false);
            for (size_t i = 0; i < members.size(); ++i) {
                const auto found = first.emplace(members[i].first, i);
                if (!found.second) {
                    members[found.first->second].second = std::move(members[i].second);
                    repeated[i] = true;
                }
            }
            // The object's members as the vector they are, appended to without a search.
            Json::object_t::Container& object = top.container->get_ref<Json::object_t&>();
            object.reserve(first.size());
            for (size_t i = 0; i < members.size(); ++i) {
                if (!repeated[i]) object.emplace_back(std::move(members[i].first), std::move(members[i].second));
            }
        }
        levels_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Level> levels_;
    std::string error_;
};

// "A", "B", "C" and 12 more.
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size() && i < kNamesListed; ++i)
        text += (i == 0 ? "" : ", ") + inQuotes(clipped(names[i]));
    if (names.size() > kNamesListed) text += " and " + std::to_string(names.size() - kNamesListed) + " more";
    return text;
}

// The row a preset's parameter name is for: the row of that name, else ParameterTable::find's.
int rowNamed(const PluginState& plugin, const std::string& name) {
    // An exact match is looked for first, so a row spelled just like the preset's name is
    // preferred whatever ChainState::row() would choose. Among rows sharing a name the first is
    // taken. applyPreset() treats a negative result as no such row.
    const std::vector<ParameterInfo>& rows = plugin.table.parameters();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].name == name) return int(i);
    }
    return ChainState::row(plugin, name);
}

// Checks the shape only, stopping at the first fault with its place in `error`. Entries before the
// fault have by then been added to `out`, which is why parsePreset() passes a local Preset rather
// than its caller's.
bool parseChain(const Json& chain, Preset& out, std::string& error) {
    if (!chain.is_array()) {
        error = "\"chain\" must be a list of plugins";
        return false;
    }
    for (size_t i = 0; i < chain.size(); ++i) {
        const Json& entry = chain[i];
        // Counted from 1 for the reader: the entry at index 0 is "chain entry 1".
        const std::string where = "chain entry " + std::to_string(i + 1);
        if (!entry.is_object()) {
            error = where + " must be an object with a \"plugin\" name";
            return false;
        }
        PresetPlugin plugin;
        const auto name = entry.find("plugin");
        // The order of the tests matters: find() must have succeeded before the value is touched,
        // and get_ref() throws when the value is not a string.
        if (name == entry.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) {
            error = where + " has no \"plugin\" name";
            return false;
        }
        plugin.plugin = name->get<std::string>();
        const auto bypass = entry.find("bypass");
        // "bypass" and "parameters" may both be missing. The plugin is then not bypassed, or has
        // no values to set, but a key that is present must have the right type.
        if (bypass != entry.end()) {
            if (!bypass->is_boolean()) {
                error = where + " (" + plugin.plugin + "): \"bypass\" must be true or false";
                return false;
            }
            plugin.bypass = bypass->get<bool>();
        }
        const auto parameters = entry.find("parameters");
        if (parameters != entry.end()) {
            if (!parameters->is_object()) {
                error = where + " (" + plugin.plugin + "): \"parameters\" must be an object of names and values";
                return false;
            }
            for (const auto& item : parameters->items()) {
                PresetValue value;
                value.name = item.key();
                const Json& v = item.value();
                if (v.is_number()) {
                    value.number = v.get<double>();
                } else if (v.is_string()) {
                    value.isWord = true;
                    value.word = v.get<std::string>();
                } else if (v.is_boolean()) {
                    // A boolean becomes a word so that applyPreset() resolves it just as it does
                    // an option's label. Whether the parameter accepts "on" or "off" is decided
                    // there, not here.
                    value.isWord = true;
                    value.word = v.get<bool>() ? "on" : "off";
                } else {
                    error = where + " (" + plugin.plugin + "): parameter " + inQuotes(value.name) +
                            " must be a number or an option's label";
                    return false;
                }
                plugin.parameters.push_back(std::move(value));
            }
        }
        out.chain.push_back(std::move(plugin));
    }
    return true;
}

} // namespace

Preset capturePreset(const ChainState& state, double bpm, const MidiMap* midi) {
    Preset preset;
    if (midi) {
        preset.hasMidi = true;
        preset.midi = midi->mappings();
    }
    preset.hasBpm = std::isfinite(bpm);
    preset.bpm = bpm;
    for (const PluginState& plugin : state.plugins) {
        PresetPlugin entry;
        entry.plugin = plugin.name;
        entry.bypass = plugin.bypass;
        const std::vector<ParameterInfo>& rows = plugin.table.parameters();
        for (size_t i = 0; i < rows.size() && i < plugin.values.size(); ++i) {
            const ParameterInfo& row = rows[i];
            const float current = plugin.values[i];
            if (row.type == ffgl::FF_TYPE_EVENT || row.type == ffgl::FF_TYPE_TEXT || row.type == ffgl::FF_TYPE_FILE ||
                !std::isfinite(current))
                continue;
            PresetValue value;
            value.name = row.name;
            value.number = jsonNumber(current);
            for (const ParameterOption& option : row.options) {
                if (option.value == current) {
                    value.isWord = true;
                    value.word = option.label;
                    break;
                }
            }
            entry.parameters.push_back(std::move(value));
        }
        preset.chain.push_back(std::move(entry));
    }
    return preset;
}

std::string presetText(const Preset& preset) {
    Json json = Json::object();
    json[kVersionKey] = Preset::kVersion;
    if (preset.hasBpm) json["bpm"] = preset.bpm;
    Json chain = Json::array();
    for (const PresetPlugin& plugin : preset.chain) {
        Json parameters = Json::object();
        for (const PresetValue& value : plugin.parameters) {
            if (value.isWord)
                parameters[value.name] = value.word;
            else
                parameters[value.name] = value.number;
        }
        chain.push_back(Json{{"plugin", plugin.plugin}, {"bypass", plugin.bypass}, {"parameters", parameters}});
    }
    json["chain"] = std::move(chain);
    if (preset.hasMidi) json["midi"] = midiMappingsJson(preset.midi);
    // A plugin's name or label that is not UTF-8 is written with replacement characters rather
    // than refused: the rest of the preset is still worth keeping.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool parsePreset(const std::string& text, Preset& preset, std::string& error) {
    try {
        Json json;
        // A syntax error, a number beyond a double, or nesting too deep.
        PresetReader reader(json);
        if (!Json::sax_parse(text, &reader)) {
            error = reader.error().empty() ? "not JSON" : reader.error();
            return false;
        }
        if (!json.is_object()) {
            error = "not a qor-live preset: it holds no JSON object";
            return false;
        }
        const auto version = json.find(kVersionKey);
        if (version == json.end()) {
            error = "not a qor-live preset: it has no \"qor-live preset\" version";
            return false;
        }
        if (!version->is_number_integer() || *version < 1) {
            error = "not a qor-live preset: its \"qor-live preset\" version is " + shown(*version) +
                    ", not a whole number from 1";
            return false;
        }
        if (*version != Preset::kVersion) {
            error = "a preset of version " + shown(*version) + ", newer than this qor-live reads (" +
                    std::to_string(Preset::kVersion) + ")";
            return false;
        }
        Preset out;
        const auto bpm = json.find("bpm");
        if (bpm != json.end()) {
            if (!bpm->is_number()) {
                error = "\"bpm\" must be a number";
                return false;
            }
            out.hasBpm = true;
            out.bpm = bpm->get<double>();
        }
        const auto chain = json.find("chain");
        if (chain == json.end()) {
            error = "the preset has no \"chain\"";
            return false;
        }
        if (!parseChain(*chain, out, error)) return false;
        const auto midi = json.find("midi");
        if (midi != json.end()) {
            out.hasMidi = true;
            if (!midiMappingsFromJson(*midi, out.midi, out.midiNotes, error)) {
                error = "\"midi\": " + error;
                return false;
            }
        }
        preset = std::move(out);
        return true;
    } catch (const std::exception& e) {
        error = "cannot read the preset: " + oneLine(e.what());
        return false;
    }
}

// The old file stays in place until the rename, so a failure at an earlier step costs only the
// temporary file, which is removed. The temporary has to be in the same directory, because
// rename() cannot move a file across file systems.
bool savePreset(const std::string& path, const Preset& preset, std::string& error) {
    const std::string text = presetText(preset);
    const std::string temporary = path + ".tmp" + std::to_string(long(getpid()));
    // O_NOFOLLOW makes the open fail if the temporary name is a symbolic link, so nothing is
    // written through one. The mode 0666 is narrowed by the process's umask.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        error = "cannot write the preset " + path + ": " + std::strerror(errno);
        return false;
    }
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        // A write may be interrupted or take only part of the text. An interruption is retried,
        // and a short write continues from `written`.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += size_t(n);
    }
    const int writeError = written == text.size() ? 0 : (errno ? errno : EIO);
    // Flushed before the rename, so a crash cannot leave the old name on an empty file.
    const bool synced = writeError == 0 && ::fsync(fd) == 0;
    const int syncError = synced ? 0 : errno;
    // The descriptor is closed whatever happened before, and a failed close counts as a failed
    // save, since some file systems report a write error only then.
    const bool closed = ::close(fd) == 0;
    if (writeError || !synced || !closed) {
        error = "cannot write the preset " + path + ": " +
                std::strerror(writeError  ? writeError
                              : syncError ? syncError
                                          : errno);
        ::unlink(temporary.c_str());
        return false;
    }
    // rename() replaces an existing file in a single step, so a reader of `path` sees either the
    // old preset or the complete new one.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write the preset " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool loadPreset(const std::string& path, Preset& preset, std::string& error) {
    // Without blocking, so that a FIFO or a device is refused below rather than waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot read the preset " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info;
    std::string text;
    std::string why;
    if (::fstat(fd, &info) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        why = "not a file";
    } else if (info.st_size > kLargestFile) {
        why = "too large for a preset (" + std::to_string(static_cast<long long>(info.st_size)) + " bytes)";
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why = std::strerror(errno);
                break;
            }
            if (n == 0) break;
            text.append(buffer, size_t(n));
            if (off_t(text.size()) > kLargestFile) {
                why = "too large for a preset";
                break;
            }
        }
    }
    ::close(fd);
    if (!why.empty()) {
        error = "cannot read the preset " + path + ": " + why;
        return false;
    }
    if (!parsePreset(text, preset, error)) {
        error = "the preset " + path + ": " + error;
        return false;
    }
    return true;
}

bool applyPreset(const Preset& preset, ChainState& state, double& bpm, std::vector<std::string>& notes,
                 MidiMap* midi) {
    bool applied = false;
    if (preset.hasBpm) {
        if (std::isfinite(preset.bpm) && preset.bpm >= TapTempo::kMinBpm && preset.bpm <= TapTempo::kMaxBpm) {
            bpm = preset.bpm;
            applied = true;
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "%g", preset.bpm);
            notes.push_back(std::string("the tempo ") + text + " bpm is outside " +
                            ParameterTable::numberText(float(TapTempo::kMinBpm)) + " to " +
                            ParameterTable::numberText(float(TapTempo::kMaxBpm)) + "; the tempo is kept");
        }
    }

    // Each of the preset's plugins takes the chain's first unused plugin of its name.
    std::vector<long> match(preset.chain.size(), -1);
    std::vector<bool> used(state.plugins.size(), false);
    std::vector<std::string> absent; // in the preset's order, each once
    std::unordered_set<std::string> absentNames;
    std::map<std::string, size_t> extraEntries;
    for (size_t i = 0; i < preset.chain.size(); ++i) {
        bool named = false;
        for (size_t j = 0; j < state.plugins.size() && match[i] < 0; ++j) {
            if (state.plugins[j].name != preset.chain[i].plugin) continue;
            named = true;
            if (!used[j]) {
                match[i] = long(j);
                used[j] = true;
            }
        }
        if (match[i] < 0) {
            const std::string& name = preset.chain[i].plugin;
            if (named) {
                ++extraEntries[name];
            } else if (absentNames.insert(name).second) {
                absent.push_back(name);
            }
        }
    }
    // One line for the plugins not in the chain, one for each plugin given more often than the
    // chain holds it: a preset of a thousand entries says two lines, not a thousand.
    if (absent.size() == 1) {
        notes.push_back(clipped(absent.front()) + " is not in the chain");
    } else if (!absent.empty()) {
        notes.push_back(std::to_string(absent.size()) + " plugins of the preset are not in the chain: " + listed(absent));
    }
    for (const auto& [name, count] : extraEntries) {
        notes.push_back(clipped(name) + " is in the preset more often than in the chain" +
                        (count > 1 ? " (" + std::to_string(count) + " entries more)" : std::string()));
    }

    // The matched plugins in the preset's order, then the others in theirs.
    std::vector<PluginState> ordered;
    ordered.reserve(state.plugins.size());
    std::vector<const PresetPlugin*> settings;
    for (size_t i = 0; i < preset.chain.size(); ++i) {
        if (match[i] < 0) continue;
        ordered.push_back(std::move(state.plugins[size_t(match[i])]));
        settings.push_back(&preset.chain[i]);
    }
    for (size_t j = 0; j < state.plugins.size(); ++j) {
        if (!used[j]) ordered.push_back(std::move(state.plugins[j]));
    }
    state.plugins = std::move(ordered);

    for (size_t k = 0; k < settings.size(); ++k) {
        const PresetPlugin& from = *settings[k];
        PluginState& plugin = state.plugins[k];
        plugin.bypass = from.bypass;
        applied = true;
        std::vector<std::string> unknown;
        size_t refused = 0;
        for (const PresetValue& value : from.parameters) {
            const int row = rowNamed(plugin, value.name);
            if (row < 0 || size_t(row) >= plugin.values.size()) {
                unknown.push_back(value.name);
                continue;
            }
            float resolved = 0.0f;
            std::string why;
            if (resolvePresetValue(plugin.table.parameters()[size_t(row)], value, resolved, why)) {
                plugin.values[size_t(row)] = resolved;
            } else if (++refused <= kRefusalsListed) {
                notes.push_back(plugin.name + ": " + why);
            }
        }
        if (refused > kRefusalsListed)
            notes.push_back(plugin.name + ": " + std::to_string(refused - kRefusalsListed) + " more values refused");
        if (unknown.size() == 1) {
            notes.push_back(plugin.name + " has no parameter " + inQuotes(clipped(unknown.front())));
        } else if (!unknown.empty()) {
            notes.push_back(plugin.name + " has no parameters named " + listed(unknown) + " (" +
                            std::to_string(unknown.size()) + " in all)");
        }
    }
    if (preset.hasMidi) {
        notes.insert(notes.end(), preset.midiNotes.begin(), preset.midiNotes.end());
        if (midi) {
            midi->assign(preset.midi);
            applied = true;
        }
    }
    return applied;
}

} // namespace qor
