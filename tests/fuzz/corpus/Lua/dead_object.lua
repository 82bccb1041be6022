local p = player
p:kill()
sleep(0.1)
print(p.position)
