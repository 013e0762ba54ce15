// A lower layer's class whose member only the higher layer defines.
struct Catalog {
    Catalog();
    static int assemble();
    static int shared();
};
