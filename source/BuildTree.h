#ifndef BUILDTREE_H
#define BUILDTREE_H

/**
 * Whether this program is the one built in the build tree it was configured for (not an
 * installed copy): only such a program falls back on the source tree's demo data and starter
 * game, so that an installed copy without its files says so instead of reading some checkout.
 */
bool runsFromBuildTree();

#endif
