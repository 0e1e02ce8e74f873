#pragma once

#include <map>
#include <string>
#include <vector>

#include "shortcuts/gnome_keys.h"

namespace tirvel::testing {

// GNOME's settings as `gsettings` shows them: values in GVariant's text form by "schema[:path] key", with the
// relocatable entries' defaults ('') for keys never set. Keeps every call's arguments; `broken` fails every call.
class FakeGsettings {
  public:
    std::map<std::string, std::string> values = {{std::string(kGnomeKeysSchema) + " custom-keybindings", "@as []"}};
    std::vector<std::vector<std::string>> calls;
    bool broken = false;
    int writes = 0;

    GnomeKeys::Gsettings runner() {
        return [this](const std::vector<std::string>& args) -> Result<std::string> {
            calls.push_back(args);
            if (broken || args.size() < 3) return fail("gsettings failed: No such schema");
            std::string id = args[1] + " " + args[2];
            if (args[0] == "get") {
                auto it = values.find(id);
                return (it == values.end() ? std::string("''") : it->second) + "\n";
            }
            ++writes;
            if (args[0] == "set" && args.size() == 4)
                values[id] = args[3];
            else if (args[0] == "reset")
                values.erase(id);
            else
                return fail("gsettings: wrong usage");
            return std::string();
        };
    }
    std::string list() const { return values.at(std::string(kGnomeKeysSchema) + " custom-keybindings"); }
    std::string entry(ShortcutAction action, const std::string& key) const {
        auto it = values.find(std::string(kGnomeKeySchema) + ":" + gnome_keys_path(action) + " " + key);
        return it == values.end() ? "" : it->second;
    }
};

}  // namespace tirvel::testing
