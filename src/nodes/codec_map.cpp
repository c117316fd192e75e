/*
 * Looks up nodes by key and creates a missing one on request. A key's lowest three bits choose the
 * factory, while the whole key decides identity and sort order. The map owns the nodes; callers
 * get plain pointers that last until Remove or Clear destroys the node.
 */
#include "nodes/codec_map.h"

#include <tuple>

#include "nodes/node_factories.h"

namespace ambisonics {

namespace {

constexpr NodeKey kTypeMask = 0x7;
constexpr NodeKey kEncoderKeyType = 1;
constexpr NodeKey kDecoderKeyType = 2;
constexpr NodeKey kTransformerKeyType = 3;

// The raw key comes last to break ties between keys whose four fields agree. Key 0x101 (a 0, b 1)
// sorts before 0x0A (a 1, b 0), although its number is larger.
constexpr auto Fields(NodeKey key) {
    const NodeKey type = key & kTypeMask;
    const NodeKey a = (key >> 3) & 0x1f;
    const NodeKey b = (key >> 8) & 0xfff;
    const NodeKey c = (key >> 20) & 0x1ff;
    return std::make_tuple(a, b, c, type, key);
}

// Only the type is used: encoder keys that differ in other fields get separate nodes of the same
// kind.
std::unique_ptr<Node> CreateNodeForKey(NodeKey key) {
    switch (key & kTypeMask) {
        case kEncoderKeyType:
            return CreateEncoderNode(EncoderKind::Basic);
        case kDecoderKeyType:
            return CreateDecoderNode(DecoderKind::Basic);
        case kTransformerKeyType:
            return CreateTransformerNode(TransformerKind::Bypass);
        default:
            return nullptr;
    }
}

}  // namespace

bool CodecMapImpl::KeyOrder::operator()(NodeKey a, NodeKey b) const {
    return Fields(a) < Fields(b);
}

Node* CodecMapImpl::Find(NodeKey key) {
    const auto it = nodes_.find(key);
    return it == nodes_.end() ? nullptr : it->second.get();
}

Node* CodecMapImpl::GetOrCreate(NodeKey key) {
    if (Node* found = Find(key)) return found;
    std::unique_ptr<Node> node = CreateNodeForKey(key);
    // Nothing is stored for a type without a factory, so IsFree stays true for that key.
    if (!node) return nullptr;
    return nodes_.emplace(key, std::move(node)).first->second.get();
}

void CodecMapImpl::Remove(NodeKey key) {
    nodes_.erase(key);
}

bool CodecMapImpl::IsFree(NodeKey key) const {
    return nodes_.find(key) == nodes_.end();
}

void CodecMapImpl::Clear() {
    nodes_.clear();
}

}  // namespace ambisonics
