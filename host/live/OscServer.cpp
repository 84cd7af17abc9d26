#include "host/live/OscServer.h"

#include <lo/lo.h>
#include <lo/lo_throw.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <string_view>

#include "host/OscAddress.h"

namespace qor {

namespace {

// Where liblo's complaint goes while a server is being made: the server has no error context
// yet, so its handler cannot reach an OscServer.
thread_local std::string* tOpenError = nullptr;

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Text from the network, made fit for one line of the terminal: control and non-ASCII bytes
// become '?', and it is cut short.
std::string shown(std::string_view text, size_t longest = 64) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < longest; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += (c < 0x20 || c >= 0x7f) ? '?' : char(c);
    }
    if (text.size() > longest) out += "...";
    return out;
}

// The number an argument of type `type` carries; flags (T, F) only when `flags`.
bool numberOf(char type, const lo_arg* arg, bool flags, double& value) {
    switch (type) {
    case LO_FLOAT:
        value = double(arg->f);
        return true;
    case LO_DOUBLE:
        value = arg->d;
        return true;
    case LO_INT32:
        value = double(arg->i);
        return true;
    case LO_INT64:
        value = double(arg->h);
        return true;
    case LO_TRUE:
        value = 1.0;
        return flags;
    case LO_FALSE:
        value = 0.0;
        return flags;
    default:
        return false;
    }
}

// The row of `plugin` that "/qor/N/NAME" (`address`) names: the row whose name written as an
// address is that address, then one whose display name is, then ParameterTable::find's match.
int rowOf(const PluginState& plugin, int position, const std::string& address, const std::string& name) {
    const std::vector<ParameterInfo>& rows = plugin.table.parameters();
    const std::string wanted = lower(address);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (oscParameterAddress(position, rows[i].name) == wanted) return int(i);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (oscParameterAddress(position, rows[i].displayName) == wanted) return int(i);
    }
    return ChainState::row(plugin, name);
}

std::string typesText(const char* types, int argc) {
    return argc == 0 ? "none" : "'" + shown(types) + "'";
}

} // namespace

struct OscCallbacks {
    static int message(const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* user) {
        auto* server = static_cast<OscServer*>(user);
        if (server && server->state_) handle(*server, path ? path : "", types ? types : "", argv, argc);
        // Handled: liblo must not answer on its own (it replies to enumeration requests).
        return 0;
    }

    static void error(int number, const char* message, const char* where) {
        std::string reason = message ? message : "error " + std::to_string(number);
        if (where && *where) reason += std::string(" at ") + where;
        if (auto* server = static_cast<OscServer*>(lo_error_get_context())) {
            server->ignore("malformed packet (" + shown(reason) + ")");
        } else if (tOpenError) {
            *tOpenError = number == LO_NOPORT ? "the port is in use" : reason;
        }
    }

    static void handle(OscServer& server, const std::string& path, const char* types, lo_arg** argv, int argc) {
        ++server.messagesThisPoll_;
        OscAddress address;
        if (!parseOscAddress(path, address)) {
            server.ignore("unknown address " + shown(path));
            return;
        }
        // Valid as an address, but its name may still hold anything.
        const std::string where = shown(path);
        ChainState& state = *server.state_;
        TapTempo& tempo = *server.tempo_;

        if ((address.kind == OscAddress::Kind::Tap || address.kind == OscAddress::Kind::Bpm) &&
            !server.tempoHeld_.empty()) {
            server.ignore(where + ": " + server.tempoHeld_);
            return;
        }
        if (address.kind == OscAddress::Kind::Tap) {
            tempo.tap(server.now_);
            server.record(where, "");
            return;
        }
        double number = 0.0;
        if (address.kind == OscAddress::Kind::Bpm) {
            if (argc != 1 || !numberOf(types[0], argv[0], false, number)) {
                server.ignore(where + " takes one number, not " + typesText(types, argc));
            } else if (!std::isfinite(number)) {
                server.ignore(where + ": not a finite number");
            } else if (number < TapTempo::kMinBpm || number > TapTempo::kMaxBpm) {
                server.ignore(where + ": a tempo is 20 to 300 BPM");
            } else {
                tempo.setBpm(number, server.now_);
                server.record(where, ParameterTable::numberText(float(tempo.bpm())));
            }
            return;
        }

        if (size_t(address.position) > state.plugins.size()) {
            server.ignore("no plugin at " + where + " (the chain has " + std::to_string(state.plugins.size()) + ")");
            return;
        }
        PluginState& plugin = state.plugins[size_t(address.position - 1)];

        if (address.kind == OscAddress::Kind::Bypass) {
            if (argc != 1 || !numberOf(types[0], argv[0], true, number)) {
                server.ignore(where + " takes one number or T/F, not " + typesText(types, argc));
            } else if (!std::isfinite(number)) {
                server.ignore(where + ": not a finite number");
            } else {
                plugin.bypass = number != 0.0;
                server.record(where, plugin.bypass ? "1" : "0");
            }
            return;
        }

        const int row = rowOf(plugin, address.position, path, address.name);
        if (row < 0 || size_t(row) >= plugin.values.size()) {
            server.ignore("unknown parameter " + where + " (" + plugin.name + ")");
            return;
        }
        const ParameterInfo& info = plugin.table.parameters()[size_t(row)];
        const bool event = info.type == ffgl::FF_TYPE_EVENT;
        const bool flags = event || info.type == ffgl::FF_TYPE_BOOLEAN;
        const bool label = info.isOption() && argc == 1 && (types[0] == LO_STRING || types[0] == LO_SYMBOL);
        if (argc != 1 || (!label && !numberOf(types[0], argv[0], flags, number))) {
            server.ignore(where + " takes one " + (info.isOption() ? "option label or number" : "number") + ", not " +
                          typesText(types, argc));
            return;
        }
        float value = 0.0f;
        std::string error;
        if (label) {
            if (!ParameterTable::resolveValue(info, &argv[0]->s, value, error)) {
                server.ignore(where + ": " + shown(error, 240));
                return;
            }
        } else if (!std::isfinite(number)) {
            server.ignore(where + ": not a finite number");
            return;
        } else if (std::fabs(number) > double(FLT_MAX)) {
            // Beyond any float: the plugin's range cannot hold it, and converting it is undefined.
            server.ignore(where + ": out of range; " + info.name + " takes " + ParameterTable::rangeText(info));
            return;
        } else if (event && number == 0.0) {
            // A button's release: the press it follows goes out whole (LiveChain lets it go a
            // frame later), so a press and release between two frames still press.
            server.record(where, "0");
            return;
        } else if (event) {
            // An event is a trigger: the sender's value is passed on, in whatever units it uses.
            value = float(number);
        } else if (!ParameterTable::resolveValue(info, ParameterTable::numberText(float(number)), value, error)) {
            server.ignore(where + ": " + error);
            return;
        }
        plugin.values[size_t(row)] = value;
        std::string text = ParameterTable::numberText(value);
        for (const ParameterOption& option : info.options) {
            if (option.value == value) {
                text = option.label;
                break;
            }
        }
        server.record(where, text);
    }
};

std::unique_ptr<OscServer> OscServer::open(int port, std::string& error) {
    if (port < 0 || port > 65535) {
        error = "OSC port " + std::to_string(port) + " is not a UDP port number (1 to 65535, or 0 for any free one)";
        return nullptr;
    }
    std::string reason;
    tOpenError = &reason;
    // liblo finds a free port itself when given none; given "0" it would not say which it got.
    const std::string service = std::to_string(port);
    lo_server server = lo_server_new_with_proto(port ? service.c_str() : nullptr, LO_UDP, &OscCallbacks::error);
    tOpenError = nullptr;
    if (!server) {
        error = "cannot listen for OSC on UDP port " + std::to_string(port) + ": " +
                (reason.empty() ? "liblo gave no reason" : reason);
        return nullptr;
    }
    std::unique_ptr<OscServer> osc(new OscServer());
    osc->server_ = server;
    osc->port_ = lo_server_get_port(server);
    lo_server_set_error_context(server, osc.get());
    // Bundles are applied when they arrive whatever their time tag: a tag far ahead would
    // otherwise sit in liblo's queue, and a message is meant for the next frame in any case.
    lo_server_enable_queue(server, 0, 1);
    lo_server_add_method(server, nullptr, nullptr, &OscCallbacks::message, osc.get());
    return osc;
}

OscServer::~OscServer() {
    if (server_) lo_server_free(static_cast<lo_server>(server_));
}

void OscServer::poll(ChainState& state, TapTempo& tempo, double now, int frame) {
    state_ = &state;
    tempo_ = &tempo;
    now_ = now;
    frame_ = frame;
    messagesThisPoll_ = 0;
    const lo_server server = static_cast<lo_server>(server_);
    // lo_server_wait says whether a packet waits; lo_server_recv then reads exactly one, even one
    // it cannot read as OSC (whose complaint reaches OscCallbacks::error).
    for (int packets = 0; packets < kMaxPacketsPerPoll && messagesThisPoll_ < kMaxMessagesPerPoll; ++packets) {
        if (lo_server_wait(server, 0) <= 0) break;
        if (lo_server_recv(server) == 0) ignore("empty packet");
    }
    state_ = nullptr;
    tempo_ = nullptr;
}

void OscServer::ignore(const std::string& reason) {
    ++ignored_;
    lastMessage_ = "ignored: " + reason;
    if (unnoticed_++ == 0) firstReason_ = reason;
}

void OscServer::record(const std::string& address, const std::string& value) {
    ++applied_;
    lastMessage_ = shown(address) + (value.empty() ? "" : " " + value);
    if (!log_) return;
    if (logLines_.size() >= kMaxLogLines) {
        ++logDropped_;
        return;
    }
    logLines_.push_back("frame " + std::to_string(frame_) + ": " + shown(address) + (value.empty() ? "" : " " + value));
}

std::string OscServer::takeNotice(double now) {
    if (unnoticed_ == 0 || now - lastNotice_ < 1.0) return {};
    std::string line = "OSC: " + std::to_string(unnoticed_) + (unnoticed_ == 1 ? " message" : " messages") +
                       " ignored (" + firstReason_ + (unnoticed_ > 1 ? ", ...)" : ")");
    lastNotice_ = now;
    unnoticed_ = 0;
    firstReason_.clear();
    return line;
}

std::vector<std::string> OscServer::takeLog() {
    std::vector<std::string> lines;
    lines.swap(logLines_);
    if (logDropped_ > 0) {
        lines.push_back("OSC log: " + std::to_string(logDropped_) + " more lines left out");
        logDropped_ = 0;
    }
    return lines;
}

std::vector<std::string> OscServer::addresses(const ChainState& state) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < state.plugins.size(); ++i) {
        const int position = int(i + 1);
        for (const ParameterInfo& p : state.plugins[i].table.parameters()) {
            const std::string address = oscParameterAddress(position, p.name);
            if (p.isOption()) {
                // Labels alone when the numbers are their places; otherwise each with its number.
                bool indexed = true;
                std::string labels;
                for (size_t k = 0; k < p.options.size(); ++k) {
                    indexed = indexed && p.options[k].value == float(k);
                    labels += (k ? ", " : "") + p.options[k].label;
                }
                lines.push_back(address + " s|i  " + (indexed ? labels : ParameterTable::optionsText(p)));
            } else if (p.type == ffgl::FF_TYPE_BOOLEAN) {
                lines.push_back(address + " i  0 or 1");
            } else if (p.type == ffgl::FF_TYPE_EVENT) {
                lines.push_back(address + " f  event: pressed by any number but 0");
            } else if (p.type == ffgl::FF_TYPE_INTEGER) {
                lines.push_back(address + " i  " + ParameterTable::rangeText(p));
            } else if (p.type == ffgl::FF_TYPE_TEXT || p.type == ffgl::FF_TYPE_FILE) {
                continue; // text and file parameters are not set over OSC
            } else {
                lines.push_back(address + " f  " + ParameterTable::rangeText(p));
            }
        }
        lines.push_back("/qor/" + std::to_string(position) + "/bypass i");
    }
    lines.push_back("/qor/bpm f  20 to 300");
    lines.push_back("/qor/tap");
    return lines;
}

} // namespace qor
