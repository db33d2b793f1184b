#pragma once
// Where a downloading bundle's bytes go. The patcher writes through this so that a full
// disk (or any write failure) is one error path, and tests can make writes fail.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace kest {

class BundleFileSink {
public:
    virtual ~BundleFileSink() = default;
    // Creates the file anew. False with a reason on failure.
    virtual bool Open(const std::string& path, std::string& error) = 0;
    virtual bool Write(std::span<const std::uint8_t> bytes, std::string& error) = 0;
    // Flushes and closes; false when the data did not reach the file.
    virtual bool Close(std::string& error) = 0;

    using Factory = std::function<std::unique_ptr<BundleFileSink>()>;
    // A plain file sink unless a factory was installed.
    static std::unique_ptr<BundleFileSink> Create();
    // Replaces the factory; an empty one restores the plain file sink.
    static void SetFactory(Factory factory);
};

class PlainFileSink : public BundleFileSink {
public:
    ~PlainFileSink() override;
    bool Open(const std::string& path, std::string& error) override;
    bool Write(std::span<const std::uint8_t> bytes, std::string& error) override;
    bool Close(std::string& error) override;

private:
    std::FILE* file_ = nullptr;
};

} // namespace kest
