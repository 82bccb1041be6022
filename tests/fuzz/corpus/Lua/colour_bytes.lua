print("\255\254colour\255")
print(string.rep("x", 100000))
