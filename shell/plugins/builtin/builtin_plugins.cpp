/*
 * Implements the event, image and resources plug-ins and assembles the list of built-in ones.
 * Events run through one listener table: listen and unlisten change it, while page emits and shell
 * events both end in the same delivery loop over it. Image commands turn pixel data, encoded bytes
 * or a file into an entry of the context's resource table and hand back its id, which later image
 * calls and the close command take as rid. Arguments are checked before any state changes, and a
 * failed check becomes the error text of the answer.
 */
#include <cstdint>
#include <fstream>
#include <map>
#include <set>

#include "builtin_plugins.hpp"
#include "webview_shell/command_router.hpp"
#include "webview_shell/json_describe.hpp"
#include "webview_shell/resource_table.hpp"

namespace wvs::builtin {
namespace {

using nlohmann::json;
using R = TablePlugin::Result;

// Event names are kept to a safe alphabet, so that they can be passed to page script verbatim.
bool validEventName(std::string_view name) {
    // The length must be 1 to 256 characters, so an empty name and one of 257 are both refused.
    if (name.empty() || name.size() > 256) return false;
    // The cast to unsigned char matters because std::isalnum is undefined for negative values,
    // which a plain char can hold for non-ASCII bytes.
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
    return true;
}

// Keeps the listeners of all web views in one table, each tagged with its web view's label, so
// that delivery, removal and page replacement can pick entries by that label.
class EventPlugin final : public Plugin {
public:
    std::string_view name() const override { return "event"; }

    bool handle(std::string_view command, CommandCall& call, PluginContext& context) override {
        // The argument helpers put this full form in their error texts; for listen it is
        // plugin:event|listen.
        const std::string full = "plugin:event|" + std::string(command);
        // An unknown command returns false with the responder untouched. For a known one, the
        // single result below decides between one succeed and one fail call.
        R result;
        if (command == "listen") result = listen(call, full);
        else if (command == "unlisten") result = unlisten(call, full);
        else if (command == "emit") result = emit(call, context, full, std::nullopt);
        else if (command == "emit_to") result = emitTo(call, context, full);
        else return false;
        if (result) call.responder.succeed(std::move(*result));
        else call.responder.fail(std::move(result.error()));
        return true;
    }

    void documentReplaced(std::string_view webviewLabel) override {
        // The handlers of the old document are gone with it, so its entries go too. nextId_ is
        // left alone, so an id held from before does not match a later listener.
        std::erase_if(listeners_, [&](const auto& entry) { return entry.second.webview == webviewLabel; });
    }

    void shellEvent(std::string_view webviewLabel, std::string_view event, const json& payload,
                    PluginContext& context) override {
        // The label becomes the delivery target, so a shell event reaches just that web view, and
        // only if it has a listener for the event.
        deliver(event, payload, std::string(webviewLabel), context);
    }

private:
    struct Listener {
        std::string event;
        std::string webview;
        std::uint64_t handler;
    };

    std::expected<std::string, std::string> eventName(CommandCall& call, const std::string& command) {
        auto name = stringArgument(call.arguments, command, "event");
        if (!name) return std::unexpected(name.error());
        if (!validEventName(*name))
            return std::unexpected("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
        return std::string(*name);
    }

    R listen(CommandCall& call, const std::string& command) {
        auto event = eventName(call, command);
        if (!event) return std::unexpected(event.error());
        auto handler = argumentValue(call.arguments, command, "handler");
        if (!handler) return std::unexpected(handler.error());
        if (!(*handler)->is_number_unsigned())
            return std::unexpected(invalidArgsMessage(command, "handler", invalidTypeDetail(**handler, "u32")));
        // Ids are given out after the checks, so a refused call uses none up. The first is 1 and
        // the counter is not reset.
        const std::uint64_t id = nextId_++;
        // The label is the caller's own and not an argument, so a page can register only for
        // itself; the ownership test in unlisten relies on that.
        listeners_.emplace(id, Listener{*event, call.caller.webviewLabel, (*handler)->get<std::uint64_t>()});
        return id;
    }

    R unlisten(CommandCall& call, const std::string& command) {
        auto event = eventName(call, command);
        if (!event) return std::unexpected(event.error());
        auto id = argumentValue(call.arguments, command, "eventId");
        if (!id) return std::unexpected(id.error());
        if (!(*id)->is_number_unsigned())
            return std::unexpected(invalidArgsMessage(command, "eventId", invalidTypeDetail(**id, "u32")));
        // An unknown id, a different event name or another web view's id leaves the table as it is
        // and still answers null, so a second unlisten with the same id succeeds too.
        auto found = listeners_.find((*id)->get<std::uint64_t>());
        // Only the web view that listened may stop listening.
        if (found != listeners_.end() && found->second.event == *event && found->second.webview == call.caller.webviewLabel)
            listeners_.erase(found);
        return nullptr;
    }

    R emit(CommandCall& call, PluginContext& context, const std::string& command, std::optional<std::string> target) {
        auto event = eventName(call, command);
        if (!event) return std::unexpected(event.error());
        // A missing payload key is delivered as null rather than refused.
        json payload = nullptr;
        if (const auto* args = std::get_if<json>(&call.arguments); args && args->is_object() && args->contains("payload"))
            payload = (*args)["payload"];
        deliver(*event, payload, std::move(target), context);
        return nullptr;
    }

    // Once to each web view with a listener for the event (only to `target`'s, if given): the page
    // side calls every handler it holds for it.
    void deliver(std::string_view event, const json& payload, std::optional<std::string> target, PluginContext& context) {
        // Holds the labels already served. With listeners 1 and 2 in main and 3 in side, an
        // untargeted event goes out twice, first to main and then to side, since the map runs in
        // id order.
        std::set<std::string> delivered;
        for (const auto& [id, listener] : listeners_) {
            if (listener.event != event || (target && listener.webview != *target)) continue;
            if (!delivered.insert(listener.webview).second) continue;
            context.platform.deliverEvent(listener.webview, json{{"event", event}, {"payload", payload}});
        }
    }

    R emitTo(CommandCall& call, PluginContext& context, const std::string& command) {
        // The target is either a plain label or an object with a text label, whose other fields
        // are ignored. It is checked before the event name, so when both are bad the target error
        // is the one reported.
        auto target = argumentValue(call.arguments, command, "target");
        if (!target) return std::unexpected(target.error());
        std::string label;
        if ((*target)->is_string()) label = (*target)->get<std::string>();
        else if ((*target)->is_object() && (*target)->contains("label") && (*target)->at("label").is_string())
            label = (*target)->at("label").get<std::string>();
        else return std::unexpected(invalidArgsMessage(command, "target", invalidTypeDetail(**target, "an event target")));
        return emit(call, context, command, label);
    }

    std::map<std::uint64_t, Listener> listeners_;
    std::uint64_t nextId_ = 1;
};

// Lets decoded pixels live in the resource table, so that the page holds just an id while calls
// share the image through a shared_ptr.
class ImageResource final : public Resource {
public:
    explicit ImageResource(DecodedImage image) : image(std::move(image)) {}
    DecodedImage image;
};

std::expected<std::vector<std::uint8_t>, std::string> byteArray(CommandCall& call, const std::string& command,
                                                               std::string_view key) {
    // A raw request body is taken whole, but only under the key bytes. The rgba data goes through
    // the JSON branch, because width and height have to travel beside it.
    if (const auto* raw = std::get_if<RawBody>(&call.arguments); raw && key == "bytes") return *raw;
    auto value = argumentValue(call.arguments, command, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_array())
        return std::unexpected(invalidArgsMessage(command, key, invalidTypeDetail(**value, "a sequence of bytes")));
    std::vector<std::uint8_t> bytes;
    bytes.reserve((*value)->size());
    for (const json& b : **value) {
        // Each element has to be a whole number from 0 to 255: 255 passes, while 256, -1 and 1.5
        // fail the whole call with no partial result.
        if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
            return std::unexpected(invalidArgsMessage(command, key, invalidTypeDetail(b, "u8")));
        bytes.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    return bytes;
}

std::expected<std::shared_ptr<ImageResource>, std::string> imageArgument(CommandCall& call, PluginContext& c,
                                                                        const std::string& command) {
    auto rid = argumentValue(call.arguments, command, "rid");
    if (!rid) return std::unexpected(rid.error());
    if (!(*rid)->is_number_unsigned())
        return std::unexpected(invalidArgsMessage(command, "rid", invalidTypeDetail(**rid, "u32")));
    // The returned shared_ptr keeps the image alive for the calling command, whatever happens to
    // the table entry meanwhile.
    auto image = c.resources.get<ImageResource>(static_cast<ResourceTable::Id>((*rid)->get<std::uint64_t>()));
    if (!image) return std::unexpected("resource id " + jsonText(**rid) + " is invalid");
    return image;
}

// Moves the pixels into the table; the id that add returns becomes the command's answer.
R addImage(PluginContext& c, DecodedImage image) {
    return c.resources.add(std::make_shared<ImageResource>(std::move(image)));
}

// Equals 67,108,864 bytes; a file of exactly this size is still accepted.
constexpr std::uintmax_t kMaxImageFile = 64 * 1024 * 1024;

}  // namespace

std::unique_ptr<Plugin> makeEventPlugin() { return std::make_unique<EventPlugin>(); }

std::unique_ptr<Plugin> makeImagePlugin() {
    return std::make_unique<TablePlugin>("image", std::map<std::string_view, TablePlugin::Handler>{
        {"new", [](CommandCall& call, PluginContext& c, const std::string& command) -> R {
             auto rgba = byteArray(call, command, "rgba");
             if (!rgba) return std::unexpected(rgba.error());
             auto width = numberArgument(call, command, "width");
             if (!width) return std::unexpected(width.error());
             auto height = numberArgument(call, command, "height");
             if (!height) return std::unexpected(height.error());
             // The numbers arrive as doubles, so the range test has to come before the casts. Four
             // bytes per pixel are expected, so 2 by 3 needs 24 bytes. At the upper bound the
             // product is 16384 * 16384 * 4 = 1,073,741,824, which fits even a 32-bit size_t.
             if (*width < 1 || *height < 1 || *width > 16384 || *height > 16384 ||
                 rgba->size() != static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height) * 4)
                 return std::unexpected("the pixel data does not match the width and height");
             return addImage(c, DecodedImage{std::move(*rgba), static_cast<std::uint32_t>(*width),
                                             static_cast<std::uint32_t>(*height)});
         }},
        {"from_bytes", [](CommandCall& call, PluginContext& c, const std::string& command) -> R {
             auto bytes = byteArray(call, command, "bytes");
             if (!bytes) return std::unexpected(bytes.error());
             auto image = c.platform.decodeImage(*bytes);
             if (!image) return std::unexpected(image.error());
             return addImage(c, std::move(*image));
         }},
        {"from_path", [](CommandCall& call, PluginContext& c, const std::string& command) -> R {
             auto path = stringArgument(call.arguments, command, "path");
             if (!path) return std::unexpected(path.error());
             std::error_code ec;
             // The size is tested before the buffer is allocated, so an oversized file costs no
             // memory. On failure file_size returns the largest possible value, which is why ec is
             // looked at first.
             const auto size = std::filesystem::file_size(std::string(*path), ec);
             if (ec) return std::unexpected("cannot read " + std::string(*path) + ": " + ec.message());
             if (size > kMaxImageFile) return std::unexpected("the image file is too large");
             std::ifstream in(std::string(*path), std::ios::binary);
             std::vector<std::uint8_t> bytes(size);
             // This also covers a failed open, since reading from a stream that did not open
             // fails. A file that shrank after file_size gives a short read and ends here as well.
             if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
                 return std::unexpected("cannot read " + std::string(*path));
             auto image = c.platform.decodeImage(bytes);
             if (!image) return std::unexpected(image.error());
             return addImage(c, std::move(*image));
         }},
        {"rgba", [](CommandCall& call, PluginContext& c, const std::string& command) -> R {
             auto image = imageArgument(call, c, command);
             if (!image) return std::unexpected(image.error());
             // The bytes become a JSON array with one number each, so a 2 by 2 image made by new
             // answers 16 numbers.
             return (*image)->image.rgba;
         }},
        {"size", [](CommandCall& call, PluginContext& c, const std::string& command) -> R {
             auto image = imageArgument(call, c, command);
             if (!image) return std::unexpected(image.error());
             return json{{"width", (*image)->image.width}, {"height", (*image)->image.height}};
         }},
    });
}

std::unique_ptr<Plugin> makeResourcesPlugin() {
    return std::make_unique<TablePlugin>("resources", std::map<std::string_view, TablePlugin::Handler>{
        {"close", [](CommandCall& call, PluginContext& c, const std::string& command) -> R {
             auto rid = argumentValue(call.arguments, command, "rid");
             if (!rid) return std::unexpected(rid.error());
             // The type test short-circuits, so close is not called for a rid that is not an
             // unsigned number. Both failures give the same text.
             if (!(*rid)->is_number_unsigned() || !c.resources.close(static_cast<ResourceTable::Id>((*rid)->get<std::uint64_t>())))
                 return std::unexpected("resource id " + jsonText(**rid) + " is invalid");
             return nullptr;
         }},
    });
}

}  // namespace wvs::builtin

namespace wvs {

// The caller owns the returned plug-ins. Menu and tray are listed too, so that their commands get
// an explicit error instead of going unhandled.
std::vector<std::unique_ptr<Plugin>> makeBuiltinPlugins() {
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(builtin::makeAppPlugin());
    plugins.push_back(builtin::makeEventPlugin());
    plugins.push_back(builtin::makeImagePlugin());
    plugins.push_back(builtin::makePathPlugin());
    plugins.push_back(builtin::makeResourcesPlugin());
    plugins.push_back(builtin::makeWebviewPlugin());
    plugins.push_back(builtin::makeWindowPlugin());
    plugins.push_back(builtin::makeUnsupportedPlugin("menu", "menus"));
    plugins.push_back(builtin::makeUnsupportedPlugin("tray", "tray icons"));
    return plugins;
}

}  // namespace wvs
