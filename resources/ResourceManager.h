#pragma once
// The one service through which the shell and the scripts obtain assets and scenes.
// Content is asset bundles in the virtual file system: the package "main.pkg" and, in
// front of it, the patch directory. Bundles load dependencies first, straight from the
// real file at an offset when stored uncompressed, else from bytes read through the
// virtual file system. Every load hands out a LoadOperation; the set of unreleased
// operations is what keeps bundles alive, and GC unloads what nothing needs.
//
// All state is static. Initialize creates the scene object "ResourceManager" carrying this
// component and registers the frame hook that advances loads and fires callbacks;
// destroying the object shuts the manager down. Main thread only.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/AssetRequests.h"
#include "engine/core/Component.h"
#include "engine/core/TypeRegistry.h"
#include "resources/LoadAssetOperation.h"
#include "resources/LoadLevelOperation.h"
#include "resources/LoadOperation.h"

namespace kest {

// A bundle whose load has finished; a null bundle records a failed load.
struct LoadedAssetBundle {
    std::shared_ptr<engine::AssetBundle> m_AssetBundle;
};

// An asynchronous bundle load.
class LoadTask {
public:
    explicit LoadTask(std::string bundleName) : m_BundleName(std::move(bundleName)) {}
    // Starts the request; false when none could be started (missing file, read error).
    bool Start();
    // The request exists and is done.
    bool IsDone() const { return m_Request && m_Request->isDone(); }
    // The request's bundle (finishing it at once), or null without a request.
    std::shared_ptr<engine::AssetBundle> AssetBundle() const;

    std::string m_BundleName;
    std::shared_ptr<engine::AssetBundleCreateRequest> m_Request;
};

// Where the package is looked for when PackagePath is not set.
enum class PackageForm : std::int32_t {
    Auto = 0,       // the application archive on Android, the data folder elsewhere
    Archive = 1,    // stored entry "main.pkg" inside Application::archivePath
    DataFolder = 2, // Application::dataPath + "/main.pkg"
};

class ResourceManager : public engine::Behaviour {
public:
    static constexpr const char* kSceneObjectName = "ResourceManager";
    static constexpr const char* kPackageFileName = "main.pkg";
    static constexpr const char* kManifestBundle = "main";
    static constexpr const char* kManifestAsset = "AssetBundleManifest";
    // Frame hook order: right after the engine's asset load pump.
    static constexpr int kFrameHookOrder = 250;

    struct LoadOperationRefInfo {
        std::int32_t sync = 0;
        std::int32_t async = 0;
        std::int32_t refCount = 0;
    };

    // The development mirror's part in loading (installed by the mirror when it is on).
    struct DebugMirror {
        std::function<bool()> enabled;
        // The mirror's virtual-file-system cache directory, mounted instead of the package.
        std::function<std::string()> cacheDirectory;
        // Brings one bundle of the mirror up to date before it is loaded.
        std::function<void(const std::string& bundleName)> sync;
    };
    static void SetDebugMirror(DebugMirror mirror);

    // ---- properties ----
    static const std::string& Locale() { return m_Locale; }
    static void SetLocale(std::string locale) { m_Locale = std::move(locale); }
    static const std::string& PackagePath() { return m_PackagePath; }
    static void SetPackagePath(std::string path) { m_PackagePath = std::move(path); }
    static std::uint32_t PackageOffset() { return m_PackageOffset; }
    static std::uint32_t PackageSize() { return m_PackageSize; }
    static bool IsUnloadingUnusedAssets();
    static void SetPackageForm(PackageForm form) { s_PackageForm = form; }
    static bool IsInitialized();

    // ---- life cycle ----
    static void Initialize();
    static void Deinitialize();
    static void Clear() { DoClear(false); }

    // Mounts a file, a byte range of a file (offset/length not both 0) or a directory.
    static bool Mount(const std::string& path, bool append, std::uint32_t offset,
                      std::uint32_t length, const std::string& alias);
    static bool Unmount(const std::string& path, const std::string& alias);
    // persistent data + "/patch/main": where the patcher keeps downloaded bundles.
    static std::string PatchDirectory();
    // Mounts the patch directory in front of the package (after the patch download).
    static bool MountPatchDirectory();
    // Lower-cases path in place; always false.
    static bool IsLocal(std::string& path);

    // ---- loads ----
    // An empty type loads the first asset of the name.
    static std::shared_ptr<LoadAssetOperation> LoadAssetSync(std::string assetPath,
                                                             const std::string& type = {});
    static std::shared_ptr<LoadAssetOperation> LoadAssetSync(const std::string& bundleName,
                                                             const std::string& assetName,
                                                             const std::string& type);
    static std::shared_ptr<LoadAssetOperation>
    LoadAssetAsync(std::string assetPath, const std::string& type, LoadCallback callback);
    static std::shared_ptr<LoadAssetOperation> LoadAssetAsync(const std::string& bundleName,
                                                              const std::string& assetName,
                                                              const std::string& type,
                                                              LoadCallback callback);
    static std::shared_ptr<LoadLevelOperation>
    LoadLevelAsync(const std::string& levelPath, bool isAdditive, LoadCallback callback);
    static void LoadAssetBundleManifest();

    static void UnloadUnusedAssets() { m_NeedUnloadUnusedAssets = true; }
    static void GC();
    static void Preserve(const std::string& bundleName);
    static void ClearPreserve(const std::string& bundleName);
    static void ReleaseOperation(const std::shared_ptr<LoadOperation>& op);
    static void ReleaseOperation(LoadOperation* op);

    // The record of name when it and every dependency have one; otherwise null.
    static std::shared_ptr<LoadedAssetBundle>
    GetLoadedAssetBundleWithDependencies(const std::string& name);
    static std::string GetMappedName(const std::string& name);
    static const std::vector<std::string>& GetDependencies(const std::string& name);

    // ---- dumps: each returns the count and, with dumpToConsole, writes info lines ----
    static int LoadedAssetBundlesCount(bool dumpToConsole);
    static int AsyncLoadTasksCount(bool dumpToConsole);
    static int AsyncLoadingOperationsCount(bool dumpToConsole);
    static int ActiveLoadOperationsCount(bool dumpToConsole);

    // The per-frame step (the frame hook runs it; tests may call it).
    static void Tick();

    // Internals shared with the load tasks.
    static std::shared_ptr<engine::AssetBundle> LoadAssetBundleFromVFS(const std::string& name);
    static std::string FileNameBuffer;

protected:
    void OnDestroy() override;

private:
    static void DoClear(bool unloadAllLoadedObjects);
    static void UpdatePackagePath();
    static void BuildVariantMap();
    static std::shared_ptr<LoadedAssetBundle> LoadAssetBundleInternal(const std::string& name,
                                                                      bool async);
    static std::shared_ptr<LoadedAssetBundle>
    OnAssetBundleLoaded(const std::string& name, std::shared_ptr<engine::AssetBundle> bundle);
    static std::shared_ptr<LoadedAssetBundle> LoadAssetBundleSync(const std::string& name);
    static void LoadAssetBundleAsync(const std::string& name);
    static std::shared_ptr<engine::Object> LoadAssetFrom(const std::shared_ptr<LoadedAssetBundle>&,
                                                         const std::string& assetName,
                                                         const std::string& type);
    static bool MirrorOn();
    static bool IsPreservedOrDependency(const std::string& name, bool& preserved);

    static inline std::string m_Locale;
    static inline std::string m_PackagePath;
    static inline std::uint32_t m_PackageOffset = 0;
    static inline std::uint32_t m_PackageSize = 0;
    static inline std::map<std::string, std::shared_ptr<LoadedAssetBundle>> m_LoadedAssetBundles;
    static inline std::map<std::string, std::vector<std::string>> m_Dependencies;
    static inline std::map<std::string, std::string> m_VariantMap;
    static inline std::shared_ptr<engine::AssetBundleManifest> m_AssetBundleManifest;
    static inline std::map<std::string, std::shared_ptr<LoadTask>> m_LoadingBundles;
    static inline std::list<std::shared_ptr<LoadTask>> m_LoadingTasks;
    static inline std::list<std::shared_ptr<LoadOperation>> m_LoadingOperations;
    static inline std::set<std::shared_ptr<LoadOperation>> m_ActiveOptions;
    static inline std::set<std::string> m_PreservedBundles;
    static inline std::set<std::string> m_GCBundles;
    static inline engine::Ref<engine::GameObject> m_SceneObject;
    static inline bool m_NeedUnloadUnusedAssets = false;
    static inline std::shared_ptr<engine::AsyncOperation> m_UnloadUnusedAssetsAsyncOperation;
    static inline bool m_ManifestTried = false;
    static inline int s_FrameHook = 0;
    static inline bool s_Initialized = false;
    static inline PackageForm s_PackageForm = PackageForm::Auto;
    static inline DebugMirror s_Mirror;
};

KEST_TYPE(ResourceManager, (engine::Behaviour), ())

} // namespace kest
