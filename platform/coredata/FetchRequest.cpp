#include "coredata/FetchRequest.h"

#include "coredata/EntityDescription.h"

namespace cd {

void FetchRequest::setEntity(const ns::Ref<EntityDescription>& entity) {
    if (entity) entityName_ = entity->name();
}

std::string FetchRequest::description() const {
    std::string s = "<FetchRequest entity: " + entityName_ + "; predicate: (" +
                    (predicate_ ? predicate_->predicateFormat() : std::string("null")) + "); sortDescriptors: (";
    for (std::size_t i = 0; i < sorts_.size(); ++i)
        s += (i ? ", " : "") + sorts_[i].key() + (sorts_[i].ascending() ? " ASC" : " DESC");
    s += "); limit: " + std::to_string(limit_) + "; offset: " + std::to_string(offset_) + ">";
    return s;
}

} // namespace cd
