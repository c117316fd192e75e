#pragma once

#include <map>
#include <memory>

#include "orbelane/Nodes.h"

namespace ambisonics {

/// The process-wide node registry: owns the nodes stored under their keys. No lock; the caller serialises.
class CodecMapImpl final : public CodecMap {
public:
    Node* Find(NodeKey key) override;
    Node* GetOrCreate(NodeKey key) override;
    void Remove(NodeKey key) override;
    bool IsFree(NodeKey key) const override;
    void Clear() override;

private:
    /// Orders keys by (field A, field B, field C, type), each unsigned. Keys that agree on all four fields
    /// but differ in the unused top bits are still told apart, so no key reaches another key's node.
    struct KeyOrder {
        bool operator()(NodeKey a, NodeKey b) const;
    };

    std::map<NodeKey, std::unique_ptr<Node>, KeyOrder> nodes_;
};

}  // namespace ambisonics
