"""Meshes shared by the Elasticity tests."""
from kelmora.model import Mesh


def folded_mesh(path):
    """A clockwise quad beside a proper triangle."""
    path.write_text(
        "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$PhysicalNames\n1\n1 1 \"left\"\n$EndPhysicalNames\n"
        "$Nodes\n5\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 2 0 0\n$EndNodes\n"
        "$Elements\n3\n1 1 2 1 1 4 1\n2 3 2 0 1 1 4 3 2\n3 2 2 0 1 2 3 5\n$EndElements\n")
    return Mesh.read(str(path))
