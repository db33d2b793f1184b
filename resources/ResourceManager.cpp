/*
 * Serves asset and level requests from asset bundles found through PhysFS, either at once or over
 * several frames. A request makes sure the manifest was tried, maps the bundle name to its locale
 * variant, loads the dependencies before the bundle itself, and returns an operation that counts
 * as active until it is released or the manager is cleared. Async bundles run as tasks; Tick turns
 * finished tasks into records, then updates the waiting operations and fires their callbacks. GC
 * unloads recorded bundles that no active operation or preserved name needs. The state is static
 * and no lock is taken here, so calls and Tick must not overlap on different threads.
 */
#include "resources/ResourceManager.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "boot/ConfigTool.h"
#include "boot/LogTool.h"
#include "engine/assets/Resources.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "resources/PhysFS.h"
#include "resources/PhysFSException.h"
#include "resources/PhysFSFileStream.h"
#include "resources/PhysFS_DLL.h"

namespace kest {
namespace {

constexpr const char* kPrefix = "[ResourceManager] ";

// Bumped by every clear, so a walk over the pending lists notices a clear made from a
// callback and stops instead of touching emptied lists.
int s_ClearGeneration = 0;

std::string StateName(int state) {
    switch (static_cast<PhysFSFileState>(state)) {
    case PhysFSFileState::DirectAccess:
        return "DirectAccess";
    case PhysFSFileState::NotExists:
        return "NotExists";
    case PhysFSFileState::Compressed:
        return "Compressed";
    }
    // GetDirectFile returns a plain int, so a value outside the enum is logged as its number.
    return std::to_string(state);
}

// A missing file is an error under the "cn" locale and only a warning under others; mode tells
// whether the sync or the async path asked.
void LogMissing(const std::string& mode, const std::string& name) {
    const std::string text = kPrefix + mode + name + " file not exists";
    if (ResourceManager::Locale() == "cn") {
        LogTool::LogError(text);
    } else {
        LogTool::LogWarning(text);
    }
}

// The whole file through a read stream; count is what was read.
// Deflate expands a byte into at most 1032; a compressed entry claiming more than its
// archive could hold that way is corrupt, and is refused before anything is allocated.
constexpr std::int64_t kMaxExpansion = 1032;

void CheckClaimedLength(const std::string& name, std::int64_t length) {
    const auto archive = PhysFS::GetRealDir(name);
    // With no archive known for the name there is nothing to measure the claim against, so the
    // check is skipped.
    if (!archive) {
        return;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(*archive, ec);
    if (ec || std::filesystem::is_directory(*archive, ec)) {
        return; // not a plain archive file: the read below still checks the length
    }
    // Capping the size before multiplying keeps the product inside int64. An archive of 1000 bytes
    // gives a limit of 1032000, so a claimed length of 1032001 throws.
    const auto limit = static_cast<std::int64_t>(std::min<std::uintmax_t>(
                           size, static_cast<std::uintmax_t>(INT64_MAX / kMaxExpansion))) *
                       kMaxExpansion;
    if (length > limit) {
        throw std::length_error(name + " claims " + std::to_string(length) +
                                " bytes, more than its archive " + *archive + " can hold");
    }
}

// Returns a buffer of the claimed length and reports through count how much of it was filled.
// After a short read the tail stays zero, and only count below length shows it.
std::vector<std::uint8_t> ReadWhole(const std::string& name, std::int64_t& length,
                                    std::int64_t& count) {
    PhysFSFileStream stream(name, PhysFSFileMode::Read);
    length = stream.Length();
    CheckClaimedLength(name, length);
    // A negative length would turn into a huge size_t; it becomes an empty buffer instead, and the
    // loop below does not run.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
    count = 0;
    // One Read may deliver less than asked, so reading resumes at count. A result of zero or less
    // ends the loop, which would otherwise spin forever on a truncated entry.
    while (count < length) {
        const std::int64_t n = stream.Read(bytes, static_cast<std::size_t>(count),
                                           static_cast<std::size_t>(length - count));
        if (n <= 0) {
            break;
        }
        count += n;
    }
    stream.Close();
    return bytes;
}

// GetDependencies returns a reference and needs an empty list that outlives the call. This one is
// not put in the cache, so names are looked up again once a manifest is present.
const std::vector<std::string> kNoDependencies;

} // namespace

// Scratch space shared by the sync and async paths for the real path from GetDirectFile. Each
// lookup overwrites it, so it must be used before the next one.
std::string ResourceManager::FileNameBuffer = [] {
    std::string s;
    s.reserve(256);
    return s;
}();

// ---- LoadTask ----------------------------------------------------------------------------

bool LoadTask::Start() {
    // Chooses the request by how the file is stored. A directly accessible file is opened
    // asynchronously at its offset, while a compressed one is read in full on the calling thread
    // and only the bundle creation is asynchronous. False means no request exists, and the caller
    // then records the load as failed.
    std::uint64_t offset = 0;
    const int state = PhysFS::GetDirectFile(m_BundleName, ResourceManager::FileNameBuffer, offset);
    switch (state) {
    case static_cast<int>(PhysFSFileState::DirectAccess):
        m_Request =
            engine::AssetBundle::LoadFromFileAsync(ResourceManager::FileNameBuffer, 0u, offset);
        return true;
    case static_cast<int>(PhysFSFileState::Compressed):
        // A refused length or a failed allocation ends here as false, so one bad entry does not
        // break the caller's loop over dependencies.
        try {
            std::int64_t length = 0;
            std::int64_t count = 0;
            auto bytes = ReadWhole(m_BundleName, length, count);
            m_Request = engine::AssetBundle::LoadFromMemoryAsync(std::move(bytes), 0u);
            return true;
        } catch (const std::exception& e) {
            LogTool::LogError(std::string(kPrefix) + "Exception " + e.what());
            return false;
        }
    case static_cast<int>(PhysFSFileState::NotExists):
        LogMissing("[Async]", m_BundleName);
        return false;
    default:
        return false;
    }
}

// Null when Start made no request. A sync load or DoClear may call this before the task reports
// done.
std::shared_ptr<engine::AssetBundle> LoadTask::AssetBundle() const {
    return m_Request ? m_Request->assetBundle() : nullptr;
}

// ---- life cycle --------------------------------------------------------------------------

void ResourceManager::SetDebugMirror(DebugMirror mirror) {
    s_Mirror = std::move(mirror);
}

// Asked anew on each call, so the mirror can be switched while running. Its other callbacks may be
// unset and are tested separately where they are used.
bool ResourceManager::MirrorOn() {
    return s_Mirror.enabled && s_Mirror.enabled();
}

bool ResourceManager::IsInitialized() {
    return s_Initialized;
}

// A finished operation stays held until the next Tick drops it, so the pointer alone would report
// an unload that is already over.
bool ResourceManager::IsUnloadingUnusedAssets() {
    return m_UnloadUnusedAssetsAsyncOperation && !m_UnloadUnusedAssetsAsyncOperation->isDone();
}

void ResourceManager::Initialize() {
    if (s_Initialized) {
        return;
    }
    // Raised before the scene object is made, so a nested call during the setup returns at once.
    s_Initialized = true;
    auto* go = engine::GameObject::Create(kSceneObjectName);
    go->AddComponent<ResourceManager>();
    engine::DontDestroyOnLoad(go);
    m_SceneObject = engine::Ref<engine::GameObject>(go);
    // The handle may outlive the hook inside the engine, so it is checked there too. Adding a
    // second hook while the first is alive would run Tick twice a frame.
    if (s_FrameHook == 0 || !engine::Engine::HasFrameHook(s_FrameHook)) {
        s_FrameHook = engine::Engine::AddFrameHook(
            engine::FramePhase::EarlyUpdate, kFrameHookOrder, [] { Tick(); }, kSceneObjectName);
    }

    // Old bundles and tasks are dropped before PhysFS restarts, so no record outlives the mounts
    // it was loaded from. This also forgets preserved names, so Preserve has to be called after
    // Initialize.
    DoClear(true);
    PhysFS::Deinitialize();
    PhysFS::Initialize();
    UpdatePackagePath();
    LogTool::Log("m_PackagePath  ___ " + m_PackagePath + "  Offset:" +
                 std::to_string(m_PackageOffset) + "  Size:" + std::to_string(m_PackageSize));
    // A failed mount is only logged; the manager stays initialised, and a later Mount can still
    // bring the content.
    Mount(m_PackagePath, false, m_PackageOffset, m_PackageSize, kManifestBundle);
}

// Works the location out once and keeps it until Deinitialize empties the path. An active mirror
// with a cache directory wins over the package form, and Auto means Archive on Android and
// DataFolder elsewhere. Offset and size stay 0 unless the package lies inside an archive.
void ResourceManager::UpdatePackagePath() {
    if (!m_PackagePath.empty()) {
        return;
    }
    m_PackageOffset = 0;
    m_PackageSize = 0;
    if (MirrorOn() && s_Mirror.cacheDirectory) {
        m_PackagePath = s_Mirror.cacheDirectory();
        return;
    }
    PackageForm form = s_PackageForm;
    if (form == PackageForm::Auto) {
        form = engine::Application::platform == engine::RuntimePlatform::Android
                   ? PackageForm::Archive
                   : PackageForm::DataFolder;
    }
    if (form == PackageForm::Archive) {
        m_PackagePath = engine::Application::archivePath;
        // A result of 0 means failure. On success offset and size give the span of the package
        // inside the archive, which Mount addresses in place without extracting it.
        if (PhysFS_DLL::ZIP_get_file_offset_length(m_PackagePath.c_str(), kPackageFileName,
                                                   &m_PackageOffset, &m_PackageSize) == 0) {
            // Mounting the whole archive instead would hide the fault behind missing bundles.
            LogTool::LogError(std::string(kPrefix) + "No stored " + kPackageFileName + " in " +
                              m_PackagePath);
        }
    } else {
        m_PackagePath = engine::Application::dataPath + "/" + kPackageFileName;
    }
}

void ResourceManager::Deinitialize() {
    if (!s_Initialized) {
        return;
    }
    // Lowered first because destroying the scene object can lead back here through OnDestroy; the
    // second call then stops at the check above.
    s_Initialized = false;
    if (m_AssetBundleManifest) {
        engine::Resources::UnloadAsset(m_AssetBundleManifest.get());
        m_AssetBundleManifest.reset();
    }
    m_VariantMap.clear();
    m_ManifestTried = false;
    m_PreservedBundles.clear();
    m_PackagePath.clear();
    m_PackageOffset = 0;
    m_PackageSize = 0;
    // The full clear asks for no dependencies, so it still works after the manifest has been
    // released above.
    DoClear(true);
    m_NeedUnloadUnusedAssets = false;
    m_UnloadUnusedAssetsAsyncOperation.reset();
    PhysFS::Deinitialize();
    if (s_FrameHook != 0) {
        engine::Engine::RemoveFrameHook(s_FrameHook);
        s_FrameHook = 0;
    }
    // The reference is emptied before Destroy, so the object no longer passes as the current
    // manager's when its OnDestroy runs.
    if (auto* go = m_SceneObject.get()) {
        m_SceneObject.reset();
        engine::Object::Destroy(go);
    }
    m_SceneObject.reset();
}

void ResourceManager::OnDestroy() {
    // Only the current manager's object shuts it down (an old one may be destroyed late).
    if (m_SceneObject.get() == gameObject()) {
        Deinitialize();
    }
}

bool ResourceManager::Mount(const std::string& path, bool append, std::uint32_t offset,
                            std::uint32_t length, const std::string& alias) {
    if (PhysFS::AddToSearchPath(path, append, offset, length, alias)) {
        LogTool::Log(std::string(kPrefix) + "Mount: " + path);
        // New content may bring the manifest that was missing so far.
        if (!m_AssetBundleManifest) {
            m_ManifestTried = false;
        }
        return true;
    }
    const std::string text = std::string(kPrefix) + "Failed to mount: " + path;
    if (ConfigTool::bEditor()) {
        LogTool::LogWarning(text);
    } else {
        LogTool::LogError(text);
    }
    return false;
}

// Changes the search path only. Bundles already loaded from there keep their records until GC or a
// clear removes them.
bool ResourceManager::Unmount(const std::string& path, const std::string& alias) {
    return PhysFS::RemoveFromSearchPath(path, alias);
}

std::string ResourceManager::PatchDirectory() {
    return engine::Application::persistentDataPath + "/patch/main";
}

// Append is off, so PhysFS searches the patch directory ahead of earlier mounts, and a patched
// bundle hides the one of the same name in the package.
bool ResourceManager::MountPatchDirectory() {
    return Mount(PatchDirectory(), false, 0, 0, "");
}

// Callers use this for its side effect: the path is lowercased in place, "UI/Icon" becoming
// "ui/icon", and the result is false for every path.
bool ResourceManager::IsLocal(std::string& path) {
    // The unsigned char parameter matters because tolower is undefined for negative values, which
    // bytes above 127 can be in a plain char.
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return false;
}

// ---- manifest and variants ---------------------------------------------------------------

void ResourceManager::LoadAssetBundleManifest() {
    // Without a manifest the loads go on with no dependencies and no variants; it is tried
    // again only once new content has been mounted.
    if (m_AssetBundleManifest || m_ManifestTried) {
        return;
    }
    m_ManifestTried = true;
    if (MirrorOn() && s_Mirror.sync) {
        s_Mirror.sync(kManifestBundle);
    }
    // Loaded around the bundle records, so the manifest's bundle never shows up as loaded and GC
    // has no part in it.
    auto bundle = LoadAssetBundleFromVFS(kManifestBundle);
    if (bundle) {
        m_AssetBundleManifest = bundle->LoadAsset<engine::AssetBundleManifest>(kManifestAsset);
    }
    if (!m_AssetBundleManifest) {
        LogTool::LogError(std::string(kPrefix) + "Failed to load AssetBundleManifest");
    }
    // Unload(false) closes the bundle but leaves the manifest object loaded from it usable.
    if (bundle) {
        bundle->Unload(false);
    }
    // Runs after a failed load too, which empties the map so that no old variants remain.
    BuildVariantMap();
}

// Sends each base name and each of its variants to the variant for the current locale. With locale
// "cn" and the bundles "ui/font.cn" and "ui/font.en", the names "ui/font", "ui/font.cn" and
// "ui/font.en" all map to "ui/font.cn". A base without a "cn" variant gets no entry. The locale is
// read here, so a change of locale takes effect only when the map is rebuilt.
void ResourceManager::BuildVariantMap() {
    m_VariantMap.clear();
    if (!m_AssetBundleManifest) {
        return;
    }
    const auto names = m_AssetBundleManifest->GetAllAssetBundlesWithVariant();
    const std::set<std::string> variants(names.begin(), names.end());
    for (const auto& n : names) {
        const auto dot = n.rfind('.');
        if (dot == std::string::npos) {
            continue;
        }
        const std::string b = n.substr(0, dot);
        const std::string t = b + "." + m_Locale;
        if (variants.contains(t)) {
            m_VariantMap[b] = t;
            m_VariantMap[n] = t;
        }
    }
}

// A name without an entry comes back unchanged. In the example above "ui/font.cn" maps to itself,
// so mapping a mapped name again does no harm.
std::string ResourceManager::GetMappedName(const std::string& name) {
    auto it = m_VariantMap.find(name);
    if (it == m_VariantMap.end()) {
        return name;
    }
    LogTool::Log(std::string(kPrefix) + "[Variant] " + name + " -> " + it->second);
    return it->second;
}

// Looks the name up as given; only the names in the result are mapped to variants. The reference
// points into the cache, so it must not be held across a DoClear.
const std::vector<std::string>& ResourceManager::GetDependencies(const std::string& name) {
    auto it = m_Dependencies.find(name);
    if (it != m_Dependencies.end()) {
        return it->second;
    }
    if (!m_AssetBundleManifest) {
        return kNoDependencies;
    }
    auto deps = m_AssetBundleManifest->GetAllDependencies(name);
    for (auto& d : deps) {
        d = GetMappedName(d);
    }
    return m_Dependencies.emplace(name, std::move(deps)).first->second;
}

// ---- bundles -----------------------------------------------------------------------------

std::shared_ptr<engine::AssetBundle>
ResourceManager::LoadAssetBundleFromVFS(const std::string& name) {
    // Blocking counterpart of LoadTask::Start. A missing, short or corrupt entry is logged and
    // gives null.
    std::uint64_t offset = 0;
    const int state = PhysFS::GetDirectFile(name, FileNameBuffer, offset);
    switch (state) {
    case static_cast<int>(PhysFSFileState::DirectAccess):
        return engine::AssetBundle::LoadFromFile(FileNameBuffer, 0u, offset);
    case static_cast<int>(PhysFSFileState::NotExists):
        LogMissing("[Sync]", name);
        return nullptr;
    case static_cast<int>(PhysFSFileState::Compressed):
        try {
            std::int64_t length = 0;
            std::int64_t count = 0;
            auto bytes = ReadWhole(name, length, count);
            // Only a complete read reaches LoadFromMemory; 900 bytes out of 1000 are logged and
            // dropped.
            if (count == length) {
                return engine::AssetBundle::LoadFromMemory(std::move(bytes), 0u);
            }
            LogTool::LogError(std::string(kPrefix) + "Error reading " + name + " " +
                              std::to_string(count) + " readed, " + std::to_string(length) +
                              " expected");
            return nullptr;
        } catch (const PhysFSException& e) {
            LogTool::LogError(std::string(kPrefix) + "PhysFSException " + e.what());
            return nullptr;
        } catch (const std::exception& e) {
            // A corrupt entry (an impossible length, memory refused) fails this load only.
            LogTool::LogError(std::string(kPrefix) + "Exception " + e.what());
            return nullptr;
        }
    default:
        LogTool::LogError(std::string(kPrefix) + "PhysFS.GetDirectFile returns " +
                          StateName(state) + " " + name);
        return nullptr;
    }
}

// Turns a finished load into a record and takes the name off the loading list. A null bundle is
// recorded as well: it marks an async load that failed, so operations waiting for the name do not
// wait forever and later requests do not retry until the record is removed.
std::shared_ptr<LoadedAssetBundle>
ResourceManager::OnAssetBundleLoaded(const std::string& name,
                                     std::shared_ptr<engine::AssetBundle> bundle) {
    m_LoadingBundles.erase(name);
    if (bundle && bundle->isUnloaded()) {
        // Collected while its request was still listed: nothing to record.
        auto it = m_LoadedAssetBundles.find(name);
        return it != m_LoadedAssetBundles.end() ? it->second : nullptr;
    }
    // The same bundle can arrive twice, first through a sync load that took over a running request
    // and then through Tick. The pointer comparison below keeps that second arrival from unloading
    // the bundle in use.
    auto [it, inserted] = m_LoadedAssetBundles.try_emplace(name);
    if (inserted) {
        it->second = std::make_shared<LoadedAssetBundle>(LoadedAssetBundle{std::move(bundle)});
    } else if (bundle && bundle != it->second->m_AssetBundle) {
        // The existing record wins; a second copy of the bundle must not linger loaded.
        bundle->Unload(false);
    }
    return it->second;
}

// Loads one bundle under its mapped name; dependencies are the caller's task. With async set, null
// means only that no record existed at the time of the call, not that the load failed.
std::shared_ptr<LoadedAssetBundle> ResourceManager::LoadAssetBundleInternal(const std::string& name,
                                                                            bool async) {
    if (name.empty()) {
        return nullptr;
    }
    if (auto it = m_LoadedAssetBundles.find(name); it != m_LoadedAssetBundles.end()) {
        return it->second;
    }
    // The mirror gets its turn before PhysFS looks for the file, on both the sync and the async
    // route.
    if (MirrorOn() && s_Mirror.sync) {
        s_Mirror.sync(name);
    }
    if (async) {
        // Bundles that share a dependency also share its task, so the file is not opened twice.
        if (m_LoadingBundles.contains(name)) {
            return nullptr;
        }
        auto task = std::make_shared<LoadTask>(name);
        if (task->Start()) {
            m_LoadingTasks.push_back(task);
            m_LoadingBundles.emplace(name, task);
        } else {
            // Without this record a bundle that could not even start would look as if it were
            // still on its way.
            OnAssetBundleLoaded(name, nullptr);
        }
        return nullptr;
    }
    std::shared_ptr<engine::AssetBundle> bundle;
    // Takes the bundle of the running request rather than opening the file a second time. The task
    // itself stays listed until Tick or DoClear meets it again.
    if (auto it = m_LoadingBundles.find(name); it != m_LoadingBundles.end()) {
        bundle = it->second->AssetBundle();
    } else {
        bundle = LoadAssetBundleFromVFS(name);
    }
    // A failed sync load leaves no record, unlike a failed async one, so the next request tries
    // again.
    if (!bundle) {
        return nullptr;
    }
    return OnAssetBundleLoaded(name, std::move(bundle));
}

std::shared_ptr<LoadedAssetBundle>
ResourceManager::LoadAssetBundleSync(const std::string& bundleName) {
    const std::string name = GetMappedName(bundleName);
    if (auto it = m_LoadedAssetBundles.find(name); it != m_LoadedAssetBundles.end()) {
        return it->second;
    }
    // Copied: the loads below may add to the dependency cache.
    const std::vector<std::string> deps = GetDependencies(name);
    // The result is not checked: a dependency that fails to load does not keep the bundle itself
    // from loading.
    for (const auto& d : deps) {
        LoadAssetBundleInternal(d, false);
    }
    return LoadAssetBundleInternal(name, false);
}

// Only starts the tasks, dependencies first. Completion shows later, when Tick has turned them
// into records.
void ResourceManager::LoadAssetBundleAsync(const std::string& bundleName) {
    const std::string name = GetMappedName(bundleName);
    if (m_LoadedAssetBundles.contains(name)) {
        return;
    }
    const std::vector<std::string> deps = GetDependencies(name);
    for (const auto& d : deps) {
        LoadAssetBundleInternal(d, true);
    }
    LoadAssetBundleInternal(name, true);
}

// The readiness test for async loads: null until the bundle and each of its dependencies have a
// record. A record without a bundle counts as present, so a failed dependency does not block
// forever.
std::shared_ptr<LoadedAssetBundle>
ResourceManager::GetLoadedAssetBundleWithDependencies(const std::string& name) {
    auto it = m_LoadedAssetBundles.find(name);
    if (it == m_LoadedAssetBundles.end()) {
        return nullptr;
    }
    for (const auto& d : GetDependencies(name)) {
        if (!m_LoadedAssetBundles.contains(d)) {
            return nullptr;
        }
    }
    return it->second;
}

// ---- load requests -----------------------------------------------------------------------

std::shared_ptr<engine::Object>
ResourceManager::LoadAssetFrom(const std::shared_ptr<LoadedAssetBundle>& record,
                               const std::string& assetName, const std::string& type) {
    // A record may stand for a failed load and hold no bundle; the request then ends with a null
    // asset.
    if (!record || !record->m_AssetBundle) {
        return nullptr;
    }
    return record->m_AssetBundle->LoadAsset(assetName, type);
}

// The lowercased path serves as both bundle name and asset name. The caller gets an operation even
// when the asset is null, and it keeps the bundle from being collected until ReleaseOperation is
// called.
std::shared_ptr<LoadAssetOperation> ResourceManager::LoadAssetSync(std::string assetPath,
                                                                   const std::string& type) {
    IsLocal(assetPath);
    LoadAssetBundleManifest();
    auto record = LoadAssetBundleSync(assetPath);
    auto op = LoadAssetOperation::Sync(LoadAssetFrom(record, assetPath, type), assetPath, type);
    m_ActiveOptions.insert(op);
    return op;
}

// Here bundle and asset names are used as given, without lowercasing.
std::shared_ptr<LoadAssetOperation> ResourceManager::LoadAssetSync(const std::string& bundleName,
                                                                   const std::string& assetName,
                                                                   const std::string& type) {
    LoadAssetBundleManifest();
    auto record = LoadAssetBundleSync(bundleName);
    auto op = LoadAssetOperation::Sync(LoadAssetFrom(record, assetName, type), bundleName,
                                       assetName, type);
    m_ActiveOptions.insert(op);
    return op;
}

std::shared_ptr<LoadAssetOperation> ResourceManager::LoadAssetAsync(std::string assetPath,
                                                                    const std::string& type,
                                                                    LoadCallback callback) {
    IsLocal(assetPath);
    LoadAssetBundleManifest();
    LoadAssetBundleAsync(assetPath);
    auto op = LoadAssetOperation::Async(assetPath, type, std::move(callback));
    // The two lists have different jobs: this one drives the progress in Tick and drops the
    // operation when it is done, while the active set holds on to its bundles until release.
    m_LoadingOperations.push_back(op);
    m_ActiveOptions.insert(op);
    return op;
}

std::shared_ptr<LoadAssetOperation> ResourceManager::LoadAssetAsync(const std::string& bundleName,
                                                                    const std::string& assetName,
                                                                    const std::string& type,
                                                                    LoadCallback callback) {
    LoadAssetBundleManifest();
    LoadAssetBundleAsync(bundleName);
    auto op = LoadAssetOperation::Async(bundleName, assetName, type, std::move(callback));
    m_LoadingOperations.push_back(op);
    m_ActiveOptions.insert(op);
    return op;
}

std::shared_ptr<LoadLevelOperation> ResourceManager::LoadLevelAsync(const std::string& levelPath,
                                                                    bool isAdditive,
                                                                    LoadCallback callback) {
    // The level path is the bundle name and is not lowercased, unlike the path of a single asset.
    LoadAssetBundleManifest();
    LoadAssetBundleAsync(levelPath);
    auto op = std::make_shared<LoadLevelOperation>(levelPath, isAdditive);
    op->SetCallback(std::move(callback));
    m_LoadingOperations.push_back(op);
    m_ActiveOptions.insert(op);
    return op;
}

// ---- frame step --------------------------------------------------------------------------

void ResourceManager::Tick() {
    // Tasks are settled before operations, so an operation can use a bundle that finished in this
    // same frame.
    for (auto it = m_LoadingTasks.begin(); it != m_LoadingTasks.end();) {
        if ((*it)->IsDone()) {
            auto task = *it;
            it = m_LoadingTasks.erase(it);
            OnAssetBundleLoaded(task->m_BundleName, task->AssetBundle());
        } else {
            ++it;
        }
    }

    const int generation = s_ClearGeneration;
    for (auto it = m_LoadingOperations.begin(); it != m_LoadingOperations.end();) {
        // A copy, because both the erase below and a callback that clears the manager can drop the
        // list's reference while op is still in use.
        auto op = *it;
        const bool due = op->Update();
        // The iterator moves on before the callback runs. Being due and being done are separate
        // answers, so an operation may get its callback in one frame and leave the list in
        // another.
        if (op->IsAllDone()) {
            it = m_LoadingOperations.erase(it);
        } else {
            ++it;
        }
        if (due) {
            op->FireCallback();
            if (generation != s_ClearGeneration) {
                break; // the callback cleared the manager
            }
        }
    }

    // One unload runs at a time, and it waits until no operation is loading. A request made
    // meanwhile stays flagged: the frame that finds the old unload done only drops it, and a new
    // one starts in the next frame at the earliest.
    if (!m_UnloadUnusedAssetsAsyncOperation) {
        if (m_NeedUnloadUnusedAssets && m_LoadingOperations.empty()) {
            m_UnloadUnusedAssetsAsyncOperation = engine::Resources::UnloadUnusedAssets();
            m_NeedUnloadUnusedAssets = false;
        }
    } else if (m_UnloadUnusedAssetsAsyncOperation->isDone()) {
        m_UnloadUnusedAssetsAsyncOperation.reset();
    }
}

// ---- release, preservation, collection, clearing ---------------------------------------

void ResourceManager::ReleaseOperation(const std::shared_ptr<LoadOperation>& op) {
    ReleaseOperation(op.get());
}

// Ends the caller's claim on the bundles but unloads nothing; that is left to GC. After
// Deinitialize it does nothing.
void ResourceManager::ReleaseOperation(LoadOperation* op) {
    if (!s_Initialized || op == nullptr) {
        return;
    }
    // Must come before the erase, which may drop the last reference and free op.
    op->Destroy();
    // A non-owning key: the set orders by address.
    const std::shared_ptr<LoadOperation> key(std::shared_ptr<LoadOperation>(), op);
    // Nothing erased means the operation was released before or was dropped by a clear. It then
    // still has an owner elsewhere, so ToString can be called.
    if (m_ActiveOptions.erase(key) == 0) {
        LogTool::LogError(std::string(kPrefix) + op->ToString() + " is already released!");
    }
}

// Stores just the name, so a bundle can be preserved before it is loaded. Calls are not counted:
// one ClearPreserve undoes any number of them.
void ResourceManager::Preserve(const std::string& bundleName) {
    m_PreservedBundles.insert(GetMappedName(bundleName));
}

void ResourceManager::ClearPreserve(const std::string& bundleName) {
    m_PreservedBundles.erase(GetMappedName(bundleName));
}

// Uses a single set in two roles: it first collects the names in use, then is turned into the
// names to unload.
void ResourceManager::GC() {
    m_GCBundles.clear();
    for (const auto& op : m_ActiveOptions) {
        m_GCBundles.insert(op->BundleName());
        for (const auto& d : GetDependencies(op->BundleName())) {
            m_GCBundles.insert(d);
        }
    }
    // With "a" and "b" in use and "a", "b" and "c" loaded, "a" and "b" cancel out and "c" goes in,
    // leaving just "c". A name in use but not loaded stays in the set and is skipped by the lookup
    // below.
    for (const auto& [name, record] : m_LoadedAssetBundles) {
        if (!m_GCBundles.erase(name)) {
            m_GCBundles.insert(name);
        }
    }
    for (const auto& p : m_PreservedBundles) {
        m_GCBundles.erase(p);
        for (const auto& d : GetDependencies(p)) {
            m_GCBundles.erase(d);
        }
    }
    for (const auto& name : m_GCBundles) {
        auto it = m_LoadedAssetBundles.find(name);
        if (it == m_LoadedAssetBundles.end()) {
            continue;
        }
        // Copied out because erasing the record may free it. Records of failed loads go as well,
        // which lets those bundles be tried again.
        auto bundle = it->second->m_AssetBundle;
        m_LoadedAssetBundles.erase(it);
        if (bundle) {
            LogTool::LogDebug(std::string(kPrefix) + "GC Unload(false):" + name);
            // Objects already loaded from the bundle survive; only the bundle itself is closed.
            bundle->Unload(false);
        }
    }
    m_GCBundles.clear();
}

// With true, everything is unloaded together with its objects and the preserved names are
// forgotten. With false, preserved bundles and their dependencies stay, and objects from the
// others live on.
void ResourceManager::DoClear(bool unloadAllLoadedObjects) {
    ++s_ClearGeneration;
    // Running tasks are turned into records first, so the code below treats their bundles like the
    // rest instead of leaking them. This also empties the loading list, as the assertion expects.
    for (const auto& task : m_LoadingTasks) {
        OnAssetBundleLoaded(task->m_BundleName, task->AssetBundle());
    }
    m_LoadingTasks.clear();
    LogTool::Assert(m_LoadingBundles.empty(), "m_LoadingBundles.Count should be 0");

    if (unloadAllLoadedObjects) {
        m_PreservedBundles.clear();
        for (const auto& [name, record] : m_LoadedAssetBundles) {
            if (record->m_AssetBundle) {
                LogTool::LogDebug(std::string(kPrefix) + "Clear Unload(true):" + name);
                record->m_AssetBundle->Unload(true);
            }
        }
        m_LoadedAssetBundles.clear();
    } else {
        // Has to be worked out before the dependency cache is cleared below.
        std::set<std::string> keep;
        for (const auto& p : m_PreservedBundles) {
            keep.insert(p);
            for (const auto& d : GetDependencies(p)) {
                keep.insert(d);
            }
        }
        std::map<std::string, std::shared_ptr<LoadedAssetBundle>> kept;
        for (auto& [name, record] : m_LoadedAssetBundles) {
            if (keep.contains(name)) {
                kept.emplace(name, record);
            } else if (record->m_AssetBundle) {
                LogTool::LogDebug(std::string(kPrefix) + "Clear Unload(false):" + name);
                record->m_AssetBundle->Unload(false);
            }
        }
        m_LoadedAssetBundles = std::move(kept);
    }

    // Operations still pending are dropped, and Tick will no longer fire their callbacks. A caller
    // that holds one keeps the object, but a later release finds no entry for it.
    m_ActiveOptions.clear();
    m_Dependencies.clear();
    m_LoadingTasks.clear();
    m_LoadingBundles.clear();
    m_LoadingOperations.clear();
}

// ---- dumps -------------------------------------------------------------------------------

bool ResourceManager::IsPreservedOrDependency(const std::string& name, bool& preserved) {
    // The two answers are independent: preserved reports the name itself, while the return value
    // says whether some preserved bundle depends on it.
    preserved = m_PreservedBundles.contains(name);
    for (const auto& p : m_PreservedBundles) {
        const auto& deps = GetDependencies(p);
        if (std::find(deps.begin(), deps.end(), name) != deps.end()) {
            return true;
        }
    }
    return false;
}

int ResourceManager::LoadedAssetBundlesCount(bool dumpToConsole) {
    const int count = static_cast<int>(m_LoadedAssetBundles.size());
    if (dumpToConsole) {
        LogTool::Log("[ResourceManager]======LoadedAssetBundles======>>> Count:" +
                     std::to_string(count));
        for (const auto& [name, record] : m_LoadedAssetBundles) {
            bool preserved = false;
            const bool dependency = IsPreservedOrDependency(name, preserved);
            std::string line;
            // Three marks precede the name: '!' for a record without a bundle, 'P' for preserved,
            // 'X' for a dependency of a preserved bundle. A healthy bundle that is both shows "
            // PX".
            line += record->m_AssetBundle ? ' ' : '!';
            line += preserved ? 'P' : ' ';
            line += dependency ? 'X' : ' ';
            line += '\t';
            line += name;
            LogTool::Log(line);
        }
        LogTool::Log(std::string_view("[ResourceManager]======LoadedAssetBundles======<<<"));
    }
    return count;
}

// Can include a task whose bundle a sync load has already taken over, since it stays listed until
// Tick removes it.
int ResourceManager::AsyncLoadTasksCount(bool dumpToConsole) {
    const int count = static_cast<int>(m_LoadingTasks.size());
    if (dumpToConsole) {
        LogTool::Log("[ResourceManager]======AsyncLoadTasks======>>> Count:" +
                     std::to_string(count));
        for (const auto& task : m_LoadingTasks) {
            LogTool::Log(task->m_BundleName);
        }
        LogTool::Log(std::string_view("[ResourceManager]======AsyncLoadTasks======<<<"));
    }
    return count;
}

int ResourceManager::AsyncLoadingOperationsCount(bool dumpToConsole) {
    const int count = static_cast<int>(m_LoadingOperations.size());
    if (dumpToConsole) {
        LogTool::Log("[ResourceManager]======AsyncLoadingOperations======>>> Count:" +
                     std::to_string(count));
        // Prints a line per operation, so a bundle that several operations wait for appears
        // several times.
        for (const auto& op : m_LoadingOperations) {
            LogTool::Log(op->BundleName());
        }
        LogTool::Log(std::string_view("[ResourceManager]======AsyncLoadingOperations======<<<"));
    }
    return count;
}

// Counts operations, not bundles; the dump groups them by bundle to show what keeps each one from
// being collected.
int ResourceManager::ActiveLoadOperationsCount(bool dumpToConsole) {
    const int count = static_cast<int>(m_ActiveOptions.size());
    if (dumpToConsole) {
        LogTool::Log("[ResourceManager]======ActiveLoadOperationsCount======>>> Count:" +
                     std::to_string(count));
        std::map<std::string, LoadOperationRefInfo> byBundle;
        for (const auto& op : m_ActiveOptions) {
            LoadOperationRefInfo& info = byBundle[op->BundleName()];
            ++info.refCount;
            // Two async operations and one sync operation on one bundle give a refCount of 3 and
            // print as "A:2" and "S:1".
            ++(op->IsAsync() ? info.async : info.sync);
        }
        std::vector<std::pair<std::string, LoadOperationRefInfo>> sorted(byBundle.begin(),
                                                                         byBundle.end());
        // The least used bundles come first and the most used last. The stable sort leaves equal
        // counts in the name order they had in the map.
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return a.second.refCount < b.second.refCount;
        });
        for (const auto& [name, info] : sorted) {
            LogTool::Log("A:" + std::to_string(info.async) + "\tS:" + std::to_string(info.sync) +
                         "\t" + name);
        }
        LogTool::Log(std::string_view("[ResourceManager]======ActiveLoadOperationsCount======<<<"));
    }
    return count;
}

} // namespace kest
