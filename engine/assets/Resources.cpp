/*
 * Finds and opens the built-in bundle on first use, loads assets from it and sweeps assets that
 * nothing holds any more. One static State carries the opened bundle, the objects left over from
 * unloaded bundles and the pending sweep. The application paths or an explicit location must be
 * set before the first Load, because the outcome of that first search is kept until ResetBuiltin.
 */
#include "engine/assets/Resources.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetRequests.h"
#include "engine/assets/ZipDirectory.h"
#include "engine/core/Application.h"
#include "engine/core/Debug.h"

namespace engine {
namespace {

struct State {
    std::optional<std::pair<std::string, std::uint64_t>> explicitLocation;
    std::shared_ptr<AssetBundle> builtin;
    // Set once a search has been made, so a failed one is not repeated, with its error logged
    // again, on each Load.
    bool tried = false;
    // These are owning pointers, so an object here stays alive until a sweep finds no other holder
    // or UnloadAsset removes it.
    std::vector<std::shared_ptr<Object>> loose;
    // Weak, so this record does not prolong the operation's life; an expired pointer counts as no
    // sweep running.
    std::weak_ptr<AsyncOperation> sweep;
};

State& S() {
    static State state;
    return state;
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::shared_ptr<AssetBundle> OpenAt(const std::string& path, std::uint64_t offset) {
    std::string error;
    auto source = FileByteSource::Open(path, offset, std::nullopt, &error);
    if (!source) {
        Debug::LogError("[Resources] " + error);
        return nullptr;
    }
    return AssetBundle::OpenPrivate(std::move(source), 0, path);
}

AssetBundle* Builtin() {
    State& s = S();
    if (s.builtin || s.tried) {
        return s.builtin.get();
    }
    s.tried = true;
    // The first location that applies is final. If an explicit bundle fails to open, the data
    // folder and the archive are not tried.
    if (s.explicitLocation) {
        s.builtin = OpenAt(s.explicitLocation->first, s.explicitLocation->second);
    } else if (!Application::dataPath.empty() &&
               IsFile(Application::dataPath + "/" + Resources::kBundleFileName)) {
        s.builtin = OpenAt(Application::dataPath + "/" + Resources::kBundleFileName, 0);
    } else if (!Application::archivePath.empty()) {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        std::string error;
        // The entry must be stored uncompressed, since the bundle is read in place from its offset
        // within the archive.
        if (LocateStoredZipEntry(Application::archivePath, Resources::kBundleFileName, offset,
                                 length, &error)) {
            s.builtin = OpenAt(Application::archivePath, offset);
        } else {
            Debug::LogError("[Resources] " + std::string(Resources::kBundleFileName) + " in " +
                            Application::archivePath + ": " + error);
        }
    }
    return s.builtin.get();
}

} // namespace

std::shared_ptr<Object> Resources::Load(std::string_view path, std::string_view type) {
    AssetBundle* bundle = Builtin();
    if (bundle == nullptr) {
        return nullptr;
    }
    std::string lower(path);
    // Asset names are lower case, so the request is folded to match. Taking unsigned char matters
    // because tolower is undefined for negative values other than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return bundle->LoadAsset(lower, type);
}

void Resources::UnloadAsset(Object* asset) {
    if (asset == nullptr) {
        return;
    }
    auto& loose = S().loose;
    loose.erase(std::remove_if(loose.begin(), loose.end(),
                               [asset](const auto& o) { return o.get() == asset; }),
                loose.end());
    Object::Destroy(asset); // cached copies test as none and are reloaded on the next request
}

std::shared_ptr<AsyncOperation> Resources::UnloadUnusedAssets() {
    auto op = std::make_shared<DeferredOperation>([] { SweepUnusedAssets(); });
    // Only the latest request is tracked, so after two calls isUnloadingUnusedAssets reports on
    // the second.
    S().sweep = op;
    AssetLoadQueue::Add(op);
    return op;
}

bool Resources::isUnloadingUnusedAssets() {
    auto op = S().sweep.lock();
    return op && !op->isDone();
}

void Resources::SetBuiltinBundle(std::string path, std::uint64_t offset) {
    // The reset has to come first, as it also clears explicitLocation and would wipe the new
    // value.
    ResetBuiltin();
    S().explicitLocation = std::make_pair(std::move(path), offset);
}

void Resources::ResetBuiltin() {
    State& s = S();
    s.builtin.reset();
    s.tried = false;
    s.explicitLocation.reset();
}

void Resources::KeepUntilUnused(std::vector<std::shared_ptr<Object>> objects) {
    auto& loose = S().loose;
    for (auto& obj : objects) {
        // Null and already destroyed objects are skipped, as there is nothing left to keep.
        if (obj && !obj->IsDestroyed()) {
            loose.push_back(std::move(obj));
        }
    }
}

int Resources::SweepUnusedAssets() {
    int total = 0;
    // Dropping a sprite frees its texture for the next pass, so repeat until stable.
    for (;;) {
        // Suppose a loose sprite is the last holder of a loose texture listed before it. Pass one
        // drops the sprite, pass two the texture, pass three finds nothing, and the result is 2.
        int dropped = 0;
        for (const auto& bundle : AssetBundle::GetAllLoadedAssetBundles()) {
            dropped += bundle->DropUnusedAssets();
        }
        // Reads the field instead of calling Builtin(), so a sweep never opens the bundle just to
        // clean it.
        if (S().builtin) {
            dropped += S().builtin->DropUnusedAssets();
        }
        auto& loose = S().loose;
        const auto before = loose.size();
        loose.erase(std::remove_if(loose.begin(), loose.end(),
                                   [](const auto& o) { return o.use_count() == 1; }),
                    loose.end());
        dropped += static_cast<int>(before - loose.size());
        if (dropped == 0) {
            return total;
        }
        total += dropped;
    }
}

} // namespace engine
