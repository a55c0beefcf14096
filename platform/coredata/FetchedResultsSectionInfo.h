#pragma once
// One section of a fetched-results controller.
#include <string>
#include <vector>

#include "coredata/ManagedObject.h"

namespace cd {

class FetchedResultsSectionInfo : public ns::Object {
public:
    FetchedResultsSectionInfo(std::string name, std::string indexTitle)
        : name_(std::move(name)), indexTitle_(std::move(indexTitle)) {}

    // The value of the section key path ("" without one, or for nil).
    const std::string& name() const { return name_; }
    const std::string& indexTitle() const { return indexTitle_; }
    std::size_t numberOfObjects() const { return objects_.size(); }
    const std::vector<ns::Ref<ManagedObject>>& objects() const { return objects_; }

private:
    friend class FetchedResultsController;
    std::string name_;
    std::string indexTitle_;
    std::vector<ns::Ref<ManagedObject>> objects_;
};

} // namespace cd
