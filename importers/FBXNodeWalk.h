// The walk over a scene's node tree that the dump and the mesh search share:
// with a stack of its own, so that no tree is too deep for it. Internal
// header.
#pragma once

#include <limits>
#include <vector>

#include "../platform/fbx/FbxScene.h"

namespace morvex::fbx {

// enter(node, depth) when the walk reaches a node, before any of its
// children (pre-order); leave(node, depth) when the node's whole subtree is
// done (post-order). Children go in the order of their indices, the child
// count asked again before each child, each one level deeper.
template <class Enter, class Leave>
void walkNodeTree(KFbxNode& root, int depth, Enter&& enter, Leave&& leave) {
    struct Frame {
        KFbxNode* node;
        int depth;
        int nextChild;
    };
    std::vector<Frame> stack;
    enter(root, depth);
    stack.push_back({&root, depth, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.nextChild < top.node->GetChildCount(false)) {
            KFbxNode* child = top.node->GetChild(top.nextChild++);
            if (!child) continue;
            const int childDepth = top.depth < std::numeric_limits<int>::max() ? top.depth + 1 : top.depth;
            enter(*child, childDepth);
            stack.push_back({child, childDepth, 0});
            continue;
        }
        const Frame done = top;
        stack.pop_back();
        leave(*done.node, done.depth);
    }
}

}  // namespace morvex::fbx
