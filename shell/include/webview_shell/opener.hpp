#pragma once

#include "webview_shell/plugin.hpp"

namespace wvs {

// The plug-in that hands addresses and paths to the operating system's default handlers.
class ExternalOpener final : public Plugin {
public:
    struct Options {
        bool interceptLinks = false;  // take over clicks on external links in every page
    };
    explicit ExternalOpener(Options options) : options_(options) {}

    std::string_view name() const override { return "opener"; }
    bool interceptsLinks() const { return options_.interceptLinks; }
    // The link script, when links are intercepted.
    std::vector<std::string_view> initializationScripts() const override;
    bool handle(std::string_view command, CommandCall& call, PluginContext& context) override;

private:
    Options options_;
};

}  // namespace wvs
