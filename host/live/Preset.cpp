/*
 * Carries presets between a live ChainState, a Preset value and a JSON file. On the way out the
 * chain is captured into a Preset, rendered as text and written to disk; on the way in the file is
 * read, its shape is checked into a Preset, and that is then fitted to the chain. The Preset is
 * what both directions share, and nothing is kept between calls. A fault in the JSON's shape ends
 * the load with one error, while a name or value that does not fit the chain is only noted and
 * passed over.
 */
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

#include <nlohmann/json.hpp>

#include "host/TapTempo.h"

namespace qor {

namespace {

// Ordered, so a preset lists its plugins' parameters in the order the plugin reports them.
using Json = nlohmann::ordered_json;

// This key both marks a file as a preset and carries its format version. parsePreset() looks for
// it before "bpm" or "chain", so changing it would make presets already saved unreadable.
constexpr const char* kVersionKey = "qor-live preset";
// Far above any preset; a larger file is not one, and is not read into memory.
constexpr off_t kLargestFile = 16 << 20;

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

// Goes through the chain in its current order, so the order of the entries is itself part of the
// preset. The state is only read.
Preset capturePreset(const ChainState& state, double bpm) {
    Preset preset;
    // JSON has no NaN or infinity, and the library writes them as null, which parsePreset() would
    // refuse as a tempo. Without hasBpm the key is left out instead.
    preset.hasBpm = std::isfinite(bpm);
    preset.bpm = bpm;
    for (const PluginState& plugin : state.plugins) {
        PresetPlugin entry;
        entry.plugin = plugin.name;
        entry.bypass = plugin.bypass;
        const std::vector<ParameterInfo>& rows = plugin.table.parameters();
        // Rows and values are parallel by index; bounding by both sizes leaves out a row that has
        // no value yet.
        for (size_t i = 0; i < rows.size() && i < plugin.values.size(); ++i) {
            const ParameterInfo& row = rows[i];
            const float current = plugin.values[i];
            // A non-finite value is skipped for the same reason as the tempo: it would be written
            // as null, and parseChain() would then refuse the whole preset for it.
            if (row.type == ffgl::FF_TYPE_EVENT || row.type == ffgl::FF_TYPE_TEXT || row.type == ffgl::FF_TYPE_FILE ||
                !std::isfinite(current))
                continue;
            PresetValue value;
            value.name = row.name;
            value.number = jsonNumber(current);
            for (const ParameterOption& option : row.options) {
                // The comparison is exact, so a label is stored only when the value is precisely
                // an option's. With options at 0 and 1, a value of 0.5 stays a number. If two
                // options share a value, the first label is used.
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
    // Json keeps insertion order, so the version comes first in the file, then the tempo, then the
    // chain.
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
    // A plugin's name or label that is not UTF-8 is written with replacement characters rather
    // than refused: the rest of the preset is still worth keeping.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// `preset` is assigned only once everything has been accepted, so a failed read leaves the
// caller's value as it was. The inner catch names syntax errors as such; the outer one turns
// whatever else is thrown into an error line, so the caller sees no standard exception.
bool parsePreset(const std::string& text, Preset& preset, std::string& error) {
    try {
        Json json;
        try {
            json = Json::parse(text);
        } catch (const Json::exception& e) { // a syntax error, or a number beyond a double
            error = "not JSON: " + oneLine(e.what());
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
        // A version written as 1.0 is refused too, since the library reads it as a floating-point
        // number. The type is tested first, so the comparison with 1 only meets whole numbers.
        if (!version->is_number_integer() || *version < 1) {
            error = "not a qor-live preset: its \"qor-live preset\" version is " + oneLine(version->dump().c_str()) +
                    ", not a whole number from 1";
            return false;
        }
        // Versions below 1 have already been refused and kVersion is 1, so a mismatch here can
        // only be a higher number. If kVersion is raised, lower versions will also arrive here and
        // the wording will no longer hold.
        if (*version != Preset::kVersion) {
            error = "a preset of version " + version->dump() + ", newer than this qor-live reads (" +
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
            // The range is not checked here: 5000 parses well, and it is applyPreset() that
            // decides whether the tempo can be used.
            out.bpm = bpm->get<double>();
        }
        const auto chain = json.find("chain");
        if (chain == json.end()) {
            error = "the preset has no \"chain\"";
            return false;
        }
        if (!parseChain(*chain, out, error)) return false;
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

// Reasons for failure are gathered in `why`, so that the branches share one close() and one place
// that builds the message. `preset` is left alone on failure, as parsePreset() assigns it only on
// success.
bool loadPreset(const std::string& path, Preset& preset, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
        // A directory can be opened for reading too, so the kind of file is checked on the open
        // descriptor, not on the path, which could have come to name something else.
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
            // The size is checked again while reading because the file can grow after fstat(). The
            // text can pass the limit by at most one buffer of 65536 bytes before the loop stops.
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

// Works in three steps: the tempo, then matching and reordering the plugins, then setting bypasses
// and values. Each step passes over what does not fit, adding a line to `notes`, which is appended
// to and not cleared.
bool applyPreset(const Preset& preset, ChainState& state, double& bpm, std::vector<std::string>& notes) {
    bool applied = false;
    if (preset.hasBpm) {
        // Both ends of the range are accepted. A refused tempo leaves `bpm` as the caller passed
        // it and does not set `applied`.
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
    // For a preset of B, A, B and a chain of A, B, C, match becomes 1, 0, -1. The last B finds its
    // name but no unused plugin, so it is noted as being in the preset too often, and the chain
    // ends up as B, A, C.
    std::vector<bool> used(state.plugins.size(), false);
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
        if (match[i] < 0)
            notes.push_back(preset.chain[i].plugin +
                            (named ? " is in the preset more often than in the chain" : " is not in the chain"));
    }

    // The matched plugins in the preset's order, then the others in theirs.
    std::vector<PluginState> ordered;
    ordered.reserve(state.plugins.size());
    std::vector<const PresetPlugin*> settings;
    for (size_t i = 0; i < preset.chain.size(); ++i) {
        if (match[i] < 0) continue;
        // Moving leaves emptied entries behind in state.plugins, so `used` has to be filled before
        // this point: the second loop relies on it to skip them.
        ordered.push_back(std::move(state.plugins[size_t(match[i])]));
        settings.push_back(&preset.chain[i]);
    }
    for (size_t j = 0; j < state.plugins.size(); ++j) {
        if (!used[j]) ordered.push_back(std::move(state.plugins[j]));
    }
    state.plugins = std::move(ordered);

    // settings[k] and state.plugins[k] belong together because the matched plugins were placed
    // first and in the same order. The plugins after them are not touched.
    for (size_t k = 0; k < settings.size(); ++k) {
        const PresetPlugin& from = *settings[k];
        PluginState& plugin = state.plugins[k];
        plugin.bypass = from.bypass;
        // A matched plugin counts as applied through its bypass alone, even if each of its values
        // is refused below.
        applied = true;
        for (const PresetValue& value : from.parameters) {
            const int row = rowNamed(plugin, value.name);
            // The row is checked against the values as well, since it indexes both lists.
            // Parameters the preset does not mention keep their current values.
            if (row < 0 || size_t(row) >= plugin.values.size()) {
                notes.push_back(plugin.name + " has no parameter " + inQuotes(value.name));
                continue;
            }
            const ParameterInfo& info = plugin.table.parameters()[size_t(row)];
            std::string text = value.word;
            if (!value.isWord) {
                // A number beyond any float fits no parameter, and converting it is undefined.
                if (!std::isfinite(value.number) || std::fabs(value.number) > double(FLT_MAX)) {
                    char number[64];
                    std::snprintf(number, sizeof number, "%g", value.number);
                    notes.push_back(plugin.name + ": " + info.name + "=" + number + " is out of range; " + info.name +
                                    " takes " + ParameterTable::rangeText(info));
                    continue;
                }
                // Numbers are turned back into text so that they pass through the same
                // resolveValue() check as words do.
                text = ParameterTable::numberText(float(value.number));
            }
            float resolved = 0.0f;
            std::string error;
            if (!ParameterTable::resolveValue(info, text, resolved, error)) {
                notes.push_back(plugin.name + ": " + error);
                continue;
            }
            // Reached only once the value has resolved, so a refused one leaves the parameter as
            // it was.
            plugin.values[size_t(row)] = resolved;
        }
    }
    return applied;
}

} // namespace qor
